#pragma once
// Small real photos and movies for the tests and benchmarks, made on the spot:
// JPEG, TIFF and PNG images written by Exiv2 (its own blank image with the
// metadata given), and MP4/MOV files with a movie header. Whoever includes
// this links Exiv2.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "engine/LittleEndian.h"

namespace namoru::test {

// Exiv2 key and value: "Exif.Photo.DateTimeOriginal", "2023:05:01 10:20:30".
using Tag = std::pair<std::string, std::string>;

// A photo of Exiv2's image type (Exiv2::ImageType::jpeg, tiff, png) holding
// the given Exif, XMP and IPTC values. A TIFF is the Exif structure alone, as
// Exiv2 encodes it (no XMP or IPTC then).
inline std::string PhotoBytes(int type, const std::vector<Tag>& exif, const std::vector<Tag>& xmp = {},
                              const std::vector<Tag>& iptc = {}, Exiv2::ByteOrder order = Exiv2::littleEndian) {
  Exiv2::ExifData exifData;
  for (const auto& [key, value] : exif) exifData[key] = value;
  if (type == Exiv2::ImageType::tiff) {
    exifData["Exif.Image.ImageWidth"] = std::uint32_t{1};
    exifData["Exif.Image.ImageLength"] = std::uint32_t{1};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exifData);
    return std::string(blob.begin(), blob.end());
  }
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(type);
  Exiv2::XmpData xmpData;
  for (const auto& [key, value] : xmp) xmpData[key] = value;
  Exiv2::IptcData iptcData;
  for (const auto& [key, value] : iptc) iptcData[key] = value;
  image->setExifData(exifData);
  image->setXmpData(xmpData);
  image->setIptcData(iptcData);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.open();
  std::string bytes(io.size(), '\0');
  io.seek(0, Exiv2::BasicIo::beg);
  io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
  io.close();
  return bytes;
}

inline std::string JpegWithDate(const std::string& dateTimeOriginal) {
  return PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Image.Model", "Namoru Test"},
                                             {"Exif.Photo.DateTimeOriginal", dateTimeOriginal}});
}

inline std::string IsoBox(const char* type, const std::string& payload) {
  std::string box;
  box += ToBigEndian(8 + payload.size(), 4);
  box += std::string(type, 4);
  return box + payload;
}

// An MP4 (brand "isom"), MOV ("qt  ") or 3GP ("3gp5") file: a file-type box,
// a movie box with its header, and an empty media box. created: seconds since
// 1904-01-01 UTC, as a movie header counts them; version 1 holds 64 bits.
inline std::string MovieBytes(std::uint64_t created, const char* brand = "isom", bool version1 = false) {
  std::string ftyp = std::string(brand, 4);
  ftyp += ToBigEndian(0x200, 4);
  ftyp += std::string(brand, 4) + "mp41";
  std::string mvhd;
  mvhd += static_cast<char>(version1 ? 1 : 0);
  mvhd += std::string(3, '\0');
  const int width = version1 ? 8 : 4;
  mvhd += ToBigEndian(created, width);  // creation
  mvhd += ToBigEndian(created, width);  // modification
  mvhd += ToBigEndian(1000, 4);         // time scale
  mvhd += ToBigEndian(5000, width);     // duration
  mvhd += ToBigEndian(0x10000, 4);      // rate
  mvhd += ToBigEndian(0x100, 2);        // volume
  mvhd += std::string(10, '\0');
  for (std::uint64_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) mvhd += ToBigEndian(m, 4);
  mvhd += std::string(24, '\0');
  mvhd += ToBigEndian(2, 4);  // next track
  return IsoBox("ftyp", ftyp) + IsoBox("moov", IsoBox("mvhd", mvhd)) + IsoBox("mdat", std::string(64, '\x55'));
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace namoru::test

#pragma GCC diagnostic pop
