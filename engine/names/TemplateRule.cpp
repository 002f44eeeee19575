/*
 * Compiles a template once into a list of segments and expands that list for each file. Parse
 * splits the text into literals and brace tokens, and ParseToken turns a token into a segment and
 * records in needs_ what must be read of the files. Expand walks the segments in order and appends
 * each value, or returns the reason why one is lacking. Values come from the file's old name and
 * facts, not from the name so far, so an extension template sees the old stem even after a base
 * rule has replaced it.
 */
#include "engine/names/TemplateRule.h"

#include <charconv>

#include "engine/FileTime.h"
#include "engine/Metadata.h"
#include "engine/names/NameRecipe.h"

namespace namoru {
namespace {

// Bounds start and step alike, which keeps start + step * counter within 64 bits for counters up
// to 4294967296.
constexpr std::int64_t kLargestStart = 2147483647;

[[noreturn]] void Fail(const std::string& utf8) { throw RecipeError{SysText(utf8)}; }

// A counter's start as the old tool's start box reads it: digits only, a
// leading zero asking for zero padding to the width written.
void ParseStart(std::string_view text, std::int64_t* start, std::size_t* width) {
  // At most ten digits always fit in 64 bits, so the from_chars call below cannot fail and its
  // result is not looked at.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    Fail("テンプレートの {n:開始値} は10桁以内の数字で指定してください: '" + std::string(text) + "'");
  }
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > kLargestStart) Fail("テンプレートの {n:開始値} が大きすぎます: '" + std::string(text) + "'");
  *start = value;
  *width = text.size() >= 2 && text[0] == '0' ? text.size() : 0;
}

std::int64_t ParseStep(std::string_view text) {
  std::int64_t value = 0;
  // from_chars takes no leading plus, so the sign is cut off here and a minus is applied again at
  // the return.
  const std::string_view digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The test on end refuses trailing characters, as in "5x". A step of 0 is accepted and gives
  // every file the same number.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > kLargestStart) {
    Fail("テンプレートの {n:開始値:増分} の増分は整数で指定してください: '" + std::string(text) + "'");
  }
  // Reading text[0] is valid here because an empty step has already failed above.
  return text[0] == '-' ? -value : value;
}

// The sign does not count towards the width: {n:003:-2} gives 003, 001, then -001.
void AppendCounter(std::string& out, std::int64_t value, std::size_t width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  if (n < width) out.append(width - n, '0');
  out.append(digits, n);
}

}  // namespace

TemplateRule::TemplateRule(const std::string& text, Target target) : target_(target) { Parse(text); }
TemplateRule::~TemplateRule() = default;

void TemplateRule::Parse(const std::string& text) {
  std::string literal;
  // Adjacent plain characters and doubled braces gather in literal and become one segment. The
  // clear is needed because a moved-from string has no specified content.
  const auto flush = [&] {
    if (literal.empty()) return;
    Segment s;
    s.text = std::move(literal);
    segments_.push_back(std::move(s));
    literal.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces are tested before single ones, so "{{{n}" reads as a literal brace followed
    // by the counter.
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      literal += '{';
      ++i;
    } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      literal += '}';
      ++i;
    } else if (c == '}') {
      Fail("テンプレートに対応する { のない } があります（} そのものは }} と書きます）: '" + text + "'");
    } else if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      const std::size_t nested = text.find('{', i + 1);
      // A second opening brace before the closing one means the first was never closed, as in
      // "{name_{n}".
      if (close == std::string::npos || (nested != std::string::npos && nested < close)) {
        Fail("テンプレートの { が閉じていません（{ そのものは {{ と書きます）: '" + text + "'");
      }
      // The text before the token must become a segment first, or it would come out after the
      // token's value.
      flush();
      segments_.push_back(ParseToken(text.substr(i + 1, close - i - 1)));
      i = close;
    } else {
      literal += c;
    }
  }
  flush();
}

TemplateRule::Segment TemplateRule::ParseToken(const std::string& token) {
  Segment s;
  // Only the first colon separates key from argument, so a date format may hold colons itself:
  // {taken:%H:%M} has the argument "%H:%M".
  const std::size_t colon = token.find(':');
  const std::string key = token.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : token.substr(colon + 1);
  const bool hasArgument = colon != std::string::npos;
  // A colon after one of these keys, as in {name:x}, falls through to the unknown-token failure at
  // the end.
  if ((key == "name" || key == "ext" || key == "parent") && !hasArgument) {
    s.kind = key == "name" ? Kind::Name : key == "ext" ? Kind::Ext : Kind::Parent;
  } else if (key == "n") {
    s.kind = Kind::Counter;
    // A plain {n} keeps the Segment defaults: start 1, step 1 and no padding.
    if (hasArgument) {
      const std::size_t second = argument.find(':');
      ParseStart(std::string_view(argument).substr(0, second), &s.start, &s.width);
      if (second != std::string::npos) s.step = ParseStep(std::string_view(argument).substr(second + 1));
    }
  } else if ((key == "created" || key == "modified" || key == "taken") && hasArgument) {
    s.kind = key == "created" ? Kind::Created : key == "modified" ? Kind::Modified : Kind::Taken;
    try {
      // The format is parsed here, once per run; its error names only the bad field, so the
      // handler adds the whole token.
      s.date = std::make_unique<DateFormat>(argument);
    } catch (const RecipeError& e) {
      Fail("テンプレートの日付の書式に使えない指定 '" + e.message + "' があります: '{" + token + "}'");
    }
    // Without this flag the recipe would not ask for the times or metadata that Expand reads for
    // this segment.
    needs_ |= s.kind == Kind::Taken ? kNeedsMetadata : kNeedsTimes;
  } else if ((key == "created" || key == "modified" || key == "taken") && !hasArgument) {
    Fail("テンプレートの {" + key + ":書式} には書式が必要です（例: {" + key + ":%Y%m%d}）");
  } else if (key == "exif") {
    if (!IsMetadataKey(argument)) {
      Fail("テンプレートの {exif:キー} のキーが正しくありません（例: {exif:Exif.Image.Model}、{exif:Model}）: '{" +
           token + "}'");
    }
    s.kind = Kind::Metadata;
    s.text = argument;
    needs_ |= kNeedsMetadata;
  } else {
    Fail("テンプレートに不明な項目 '{" + token + "}' があります");
  }
  return s;
}

// On failure out may already hold the segments before the failing one, so a caller must discard it
// when a reason comes back.
std::optional<std::string> TemplateRule::Expand(const FileFacts& facts, std::string& out) const {
  for (const Segment& s : segments_) {
    switch (s.kind) {
      case Kind::Literal: out += s.text; break;
      case Kind::Name: out += facts.name; break;
      // Skips the dot, so ".jpg" gives "jpg". An empty extension starts at 0 because starting at 1
      // would be past its end and throw.
      case Kind::Ext: out.append(facts.ext, facts.ext.empty() ? 0 : 1); break;
      case Kind::Parent: out += facts.parent; break;
      // The counter index starts at 0, so the first file gets start itself: {n:010:5} gives 010,
      // 015, 020.
      case Kind::Counter: AppendCounter(out, s.start + s.step * facts.counter, s.width); break;
      case Kind::Created:
      case Kind::Modified: {
        const std::optional<SystemTime>& t = s.kind == Kind::Created ? facts.created : facts.modified;
        if (!t) return std::string(s.kind == Kind::Created ? "作成日時を読めません" : "更新日時を読めません");
        s.date->Append(out, *t);
        break;
      }
      case Kind::Taken: {
        // A missing metadata object, a file without a date and a date that yields no local time
        // each give their own reason.
        if (!facts.metadata) return std::string("撮影日時を読み取れません（ファイルを開けません）");
        const DateTaken& taken = facts.metadata->Taken();
        if (taken.status == DateTaken::Status::None) return std::string("撮影日時がありません");
        const std::optional<SystemTime> local = LocalTimeTaken(taken);
        if (!local) return std::string("撮影日時を読み取れません");
        s.date->Append(out, *local);
        break;
      }
      case Kind::Metadata: {
        const std::optional<std::string> value = facts.metadata ? facts.metadata->Value(s.text) : std::nullopt;
        // An empty value counts as a missing one, so a tag that is present but blank does not
        // silently shorten the name.
        if (!value || value->empty()) return "メタデータに " + s.text + " の値がありません";
        // The value is read from the file and may hold any bytes, while the rules work on UTF-8.
        if (!IsUtf8(*value)) return "メタデータの " + s.text + " の値を文字として読めません";
        out += *value;
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> TemplateRule::Apply(NameSoFar& name, const FileFacts& facts) const {
  std::string out;
  // Expands into a local string, so a failure leaves the name as it was.
  if (std::optional<std::string> problem = Expand(facts, out)) return problem;
  if (target_ == Target::Name) {
    name.stem = std::move(out);
  } else {
    // The dot is added only to a text that is not empty: "jpg" gives ".jpg", and an empty result
    // removes the extension altogether.
    name.ext = out.empty() ? std::string() : "." + out;
  }
  return std::nullopt;
}

}  // namespace namoru
