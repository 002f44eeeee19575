/*
 * Turns the name-making options of the command line into recipe choices, and splits a list of
 * names into one name a line. Take is offered arguments in turn and writes what it recognises
 * straight into the caller's BatchOptions, noting the option's name so that Given can later tell a
 * choice made on the command line from one out of a rule file. The part chosen by --on lives on
 * between calls, so arguments must be offered in their order. Check judges the combined result and
 * belongs after the last Take. Bad input leaves as UsageError.
 */
#include "batch/NameOptions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/os/Os.h"

namespace namoru::batch {
namespace {

[[noreturn]] void Fail(Text message) { throw UsageError{std::move(message)}; }

// The value of an option: after "=" in the same argument, else the next one.
std::string Value(const std::vector<std::string>& args, std::size_t& i, const std::string& name) {
  // "--template=" is one character longer than its name, so it yields an empty value instead of
  // swallowing the next argument. Otherwise i ends on the value, and the caller's loop steps past
  // it.
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i + 1 >= args.size()) Fail(name + SysText(" には値が必要です"));
  return args[++i];
}

std::optional<FileOrder> OrderNamed(const std::string& v) {
  if (v == "name") return FileOrder::Name;
  if (v == "natural") return FileOrder::Natural;
  if (v == "modified") return FileOrder::Modified;
  if (v == "created") return FileOrder::Created;
  if (v == "taken") return FileOrder::Taken;
  return std::nullopt;
}

}  // namespace

bool NameOptions::Take(const std::vector<std::string>& args, std::size_t& i) {
  const std::string& arg = args[i];
  const std::string name = arg.substr(0, arg.find('='));
  NameRecipeChoice& n = o_.names;
  const auto rule = [&](NameRuleKind kind, const std::string& first, const std::string& second = {}) {
    // The part in force now is copied into the rule, so a later --on leaves earlier rules alone:
    // --case A --on ext --width B puts the case rule on the stem and the width rule on the
    // extension.
    n.rules.push_back(NameRuleChoice{kind, part_, first, second});
  };
  if (name == "--template") {
    n.nameTemplate = Value(args, i, name);
  } else if (name == "--ext-template") {
    n.extTemplate = Value(args, i, name);
  } else if (name == "--replace" || name == "--replace-regex") {
    // Two values: what to find, and what takes its place.
    const std::string find = Value(args, i, name);
    // The replacement is always a separate argument, even after "=": "--replace=a" "b" finds "a"
    // and puts "b" in its place.
    if (i + 1 >= args.size()) Fail(name + SysText(" には検索する文字列と置換後の文字列の二つの値が必要です"));
    rule(name == "--replace" ? NameRuleKind::Replace : NameRuleKind::RegexReplace, find, args[++i]);
  } else if (name == "--case") {
    rule(NameRuleKind::Case, Value(args, i, name));
  } else if (name == "--width") {
    rule(NameRuleKind::Width, Value(args, i, name));
  } else if (name == "--kana") {
    rule(NameRuleKind::Kana, Value(args, i, name));
  } else if (name == "--on") {
    const std::string v = Value(args, i, name);
    if (v == "name") part_ = RulePart::Stem;
    else if (v == "ext") part_ = RulePart::Ext;
    else if (v == "all") part_ = RulePart::Whole;
    else Fail(SysText("--on には name、ext、all のいずれかを指定してください: '") + v + "'");
  } else if (name == "--order") {
    const std::string v = Value(args, i, name);
    o_.order = OrderNamed(v);
    if (!o_.order) Fail(SysText("--order には name、natural、modified、created、taken のいずれかを指定してください: '") + v + "'");
  } else if (arg == "--reverse") {
    // The flags are compared with the whole argument, so "--reverse=x" is not taken here and ends
    // as an unknown option in ParseOptions.
    o_.reverse = true;
  } else if (arg == "--counter-per-folder") {
    n.counterPerFolder = true;
  } else if (name == "--names-from") {
    o_.namesFrom = Value(args, i, name);
  } else {
    return false;
  }
  anyGiven_ = true;
  given_.push_back(name);
  return true;
}

bool NameOptions::Given(const std::string& option) const {
  return std::find(given_.begin(), given_.end(), option) != given_.end();
}

void NameOptions::Check(bool sortGiven) const {
  const ChangeSettings& s = o_.settings;
  const NameRecipeChoice& n = o_.names;
  // nameTemplate and ChangeFileName may also come from a rule file; ParseOptions clears those the
  // command line replaces before it calls this, so that they do not count as a second base name.
  if ((n.nameTemplate ? 1 : 0) + (o_.namesFrom ? 1 : 0) + (s.ChangeFileName ? 1 : 0) > 1) {
    Fail(SysText("--template、--names-from、--name はどれか一つだけ指定できます"));
  }
  if (n.extTemplate && s.ChangeExtName) Fail(SysText("--ext-template と --ext は同時に指定できません"));
  if (sortGiven && o_.order) Fail(SysText("--sort と --order は同時に指定できません（--sort は --order name と同じです）"));
}

std::vector<Text> SplitNameList(std::string bytes, const Text& path) {
  bool utf8 = ActiveCodePage() == CodePage::Utf8;
  // The mark settles the encoding whatever the locale, and is removed so that it does not become
  // part of the first name.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    utf8 = true;
  }
  std::vector<Text> names;
  std::size_t begin = 0;
  // A final line end adds no empty name, but an empty line in between does: "a\n\nb" gives "a", ""
  // and "b". Names thus keep their line positions.
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (utf8 && ActiveCodePage() != CodePage::Utf8) {
      std::optional<Text> converted = FromUtf8(line, ActiveCodePage());
      if (!converted) {
        // One name is stored for each line before this one, so the size plus one is the line's
        // number counted from 1.
        Fail(SysText("名前の一覧の ") + std::to_string(names.size() + 1) +
             SysText(" 行目に Shift_JIS で表せない文字があります: '") + path + "'");
      }
      line = std::move(*converted);
    }
    names.push_back(std::move(line));
    // For a last line without "\n", end is the size and begin passes it, which ends the loop.
    begin = end + 1;
  }
  return names;
}

std::vector<Text> ReadNameList(const Text& path) {
  Result<Fd> fd = TheOs().OpenToRead(path, Wait::Yes);
  if (!fd) Fail(SysText("名前の一覧を読めません: '") + path + "' (" + std::strerror(fd.Error()) + ")");
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd->Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts the read does not end the list; the read is tried again.
      if (errno == EINTR) continue;
      Fail(SysText("名前の一覧を読めません: '") + path + "' (" + std::strerror(errno) + ")");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return SplitNameList(std::move(bytes), path);
}

}  // namespace namoru::batch
