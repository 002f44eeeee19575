/*
 * Turns a RuleSet into the text of a rules file and back. Writing goes through every setting in a
 * fixed order and returns one string; reading strips the byte order mark, checks the whole text as
 * UTF-8, checks the version on the first line, then hands each remaining line to a Reader, which
 * fills the RuleSet and at the end tries all the name rules together. The keys and words on the
 * writing side must match the ones the Reader accepts, so a change to one needs the same change to
 * the other. Bad content is thrown as RuleFileError, while a failing read or write comes back as
 * an errno, which the last two functions turn into a message.
 */
#include "RuleFile.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "SettingsText.h"
#include "os/WholeFile.h"

namespace namoru {
namespace {

constexpr std::string_view kMagic = "namoru-rules";
// Skipped when reading, since editors may put it there; WriteRuleFile does not write it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// --- Texts between the code page and the file --------------------------------

// Whether bytes are well-formed UTF-8; where not, the offset of the first
// byte that is no character.
std::optional<std::size_t> FirstBadUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // U8_NEXT works with 32-bit offsets, so the bytes must number less than 2^31; kLongestRuleFile
  // keeps loaded files far below that.
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    // U8_NEXT moves i past the bytes it rejects, so the start is kept to report where the bad
    // sequence begins: "a\xFF" gives 1.
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return std::nullopt;
}

// A text no line of the file can carry: a line break would end the line, and
// the other control characters (a tab excepted) are no part of any name.
bool HasControl(std::string_view utf8) {
  for (const char c : utf8) {
    // Where char is signed, the bytes of a Japanese character are negative and would pass for
    // values below 0x20; the cast keeps them apart from control characters.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
  }
  return false;
}

// A text of the settings as the file writes it: UTF-8, in double quotes, a
// quote inside doubled.
std::string Quoted(const Text& text, std::string_view what) {
  // Both a failed conversion and an ill-formed result are refused here, because ReadRuleFile would
  // later reject the whole file for one such byte.
  std::optional<std::string> utf8 = DecodeText(text);
  if (!utf8 || FirstBadUtf8(*utf8)) {
    throw RuleFileError{SysText(what) + SysText(" の文字列に文字として読めないバイトがあるため、規則ファイルに保存できません")};
  }
  if (HasControl(*utf8)) {
    throw RuleFileError{SysText(what) + SysText(" の文字列に改行などの制御文字があるため、規則ファイルに保存できません")};
  }
  std::string quoted = "\"";
  for (const char c : *utf8) {
    // The text a"b is written as "a""b", which SplitWords turns back into a"b.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A form such as lower or half, bare where it is a plain word.
std::string Word(const Text& text, std::string_view what) {
  // An empty form has to be quoted: written bare it would vanish, and Rule() would count two words
  // where it needs three.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return plain ? text : Quoted(text, what);
}

// A word of the file (ASCII) or a user's text quoted in a message, in the code
// page; what the code page cannot show is left out.
Text Shown(std::string_view utf8) {
  std::optional<Text> text = FromUtf8(utf8, ActiveCodePage());
  // When the conversion gives nothing the quotation is dropped as a whole, quote marks included,
  // and the message ends with its reason.
  return text ? "'" + *text + "'" : Text();
}

// --- The names of values ---------------------------------------------------------

const char* OnOff(bool on) { return on ? "on" : "off"; }
const char* PositionName(SerialPos pos) { return pos == SerialPos::Before ? "before" : "after"; }
const char* PartName(RulePart part) {
  switch (part) {
    case RulePart::Stem: return "name";
    case RulePart::Ext: return "ext";
    case RulePart::Whole: return "all";
  }
  return "name";
}
// These words are the ones Rule() looks up when reading. The return after the switch covers a
// value outside the enumerators with a word the reader still takes.
const char* KindName(NameRuleKind kind) {
  switch (kind) {
    case NameRuleKind::Replace: return "replace";
    case NameRuleKind::RegexReplace: return "regex";
    case NameRuleKind::Case: return "case";
    case NameRuleKind::Width: return "width";
    case NameRuleKind::Kana: return "kana";
  }
  return "replace";
}
const char* OrderName(FileOrder order) {
  switch (order) {
    case FileOrder::List: return "list";
    case FileOrder::Name: return "name";
    case FileOrder::Natural: return "natural";
    case FileOrder::Modified: return "modified";
    case FileOrder::Created: return "created";
    case FileOrder::Taken: return "taken";
  }
  return "list";
}
// The source of a time, other being the name of the file's other time.
const char* FromName(TimeFrom from, const char* other) {
  // For created-from, other is "modified", and for modified-from it is "created"; Reader::From
  // must be given the same word for the same key.
  switch (from) {
    case TimeFrom::Same: return "same";
    case TimeFrom::Other: return other;
    case TimeFrom::Taken: return "taken";
  }
  return "same";
}

// --- Reading ---------------------------------------------------------------------

[[noreturn]] void FailAt(std::size_t line, std::string_view utf8Reason, const Text& detail = {}) {
  // The reason is converted by SysText but detail is appended as it stands, so detail must already
  // be in the code page, as Shown gives it.
  throw RuleFileError{SysText("規則ファイルの ") + std::to_string(line) + SysText(" 行目: ") + SysText(utf8Reason) +
                      detail};
}

// The words of a value: bare words end at a space or tab; a quoted one runs
// to the quote that is not doubled, and "" inside stands for one quote.
std::vector<std::string> SplitWords(std::string_view value, std::size_t line) {
  // For example, "a""b" c gives the two words a"b and c. Words keep no trace of having been
  // quoted.
  std::vector<std::string> words;
  std::size_t i = 0;
  const auto blank = [&](std::size_t at) { return value[at] == ' ' || value[at] == '\t'; };
  while (i < value.size()) {
    if (blank(i)) {
      ++i;
      continue;
    }
    // Pushed even when it stays empty, so that "" counts as a word; this is how an empty text
    // survives being saved and read.
    std::string word;
    if (value[i] == '"') {
      ++i;
      for (;;) {
        if (i >= value.size()) FailAt(line, "引用符 \" が閉じていません");
        if (value[i] == '"') {
          // A doubled quote must be looked for before the quote is taken as the closing one, or
          // "a""b" would end after a.
          if (i + 1 < value.size() && value[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += value[i++];
      }
      // Refuses "a"b, which could otherwise be read as one word or as two.
      if (i < value.size() && !blank(i)) FailAt(line, "閉じた引用符の後には空白が必要です");
    } else {
      while (i < value.size() && !blank(i)) {
        if (value[i] == '"') FailAt(line, "引用符 \" は値の始めにだけ書けます");
        word += value[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// One "key = value" line, split into words.
struct Line {
  std::size_t number = 0;
  std::string key;
  std::vector<std::string> words;
};

// Applies lines one at a time to a RuleSet it does not own, which must outlive it. Take dispatches
// on the key to a handler, and the handler reads its value through the helpers below, each of
// which either returns a valid value or throws with the line's number. CheckRecipe is to be called
// once, after the last line.
class Reader {
 public:
  explicit Reader(RuleSet& rules) : r_(rules) {}

  void Take(const Line& line) {
    line_ = &line;
    // Handled ahead of the duplicate check because this key may appear many times; each one adds a
    // rule, and their order in the file is the order they are kept in.
    if (line.key == "rule") {
      Rule();
      return;
    }
    const auto it = Handlers().find(line.key);
    if (it == Handlers().end()) FailAt(line.number, "知らない設定です: ", Shown(line.key));
    if (const auto seen = seen_.find(line.key); seen != seen_.end()) {
      FailAt(line.number, "この設定は二度目です（最初は ", std::to_string(seen->second) + SysText(" 行目）: ") + Shown(line.key));
    }
    // The line number is kept so that a second use of the key can name the first. Two lines "name
    // = on" and "name = off" are therefore an error, not a case of the last one winning.
    seen_.emplace(line.key, line.number);
    it->second(*this);
  }

  // The whole recipe at once, after every line: what only the rules
  // together can refuse.
  void CheckRecipe() const {
    try {
      // Built only for what its constructor throws, then discarded. It gets the settings of the
      // file, unlike CheckAlone, and its error names no line because the fault may lie in several
      // together.
      NameRecipe recipe(r_.names, r_.settings);
    } catch (const RecipeError& e) {
      throw RuleFileError{SysText("規則ファイルの名前の規則を使えません: ") + e.message};
    }
  }

 private:
  using Handler = std::function<void(Reader&)>;

  static const std::map<std::string, Handler>& Handlers() {
    // Built on the first call and shared by every Reader, so each handler gets its Reader as an
    // argument and captures nothing. A new setting needs an entry here and a put in WriteRuleFile.
    static const std::map<std::string, Handler> handlers = {
        {"name", [](Reader& r) { r.r_.settings.ChangeFileName = r.Switch(); }},
        {"name-text", [](Reader& r) { r.r_.settings.FileNameText = r.SerialText(); }},
        {"name-start", [](Reader& r) { r.r_.settings.FileNameStart = r.Start(); }},
        {"name-position", [](Reader& r) { r.r_.settings.FileNamePos = r.Position(); }},
        {"ext", [](Reader& r) { r.r_.settings.ChangeExtName = r.Switch(); }},
        {"ext-text", [](Reader& r) { r.r_.settings.ExtNameText = r.SerialText(); }},
        {"ext-start", [](Reader& r) { r.r_.settings.ExtNameStart = r.Start(); }},
        {"ext-position", [](Reader& r) { r.r_.settings.ExtNamePos = r.Position(); }},
        {"times", [](Reader& r) { r.r_.settings.ChangeDateTime = r.Switch(); }},
        {"created", [](Reader& r) { r.r_.settings.FileMake = r.Time(); }},
        {"modified", [](Reader& r) { r.r_.settings.FileUpdate = r.Time(); }},
        {"created-from", [](Reader& r) { r.r_.settings.FileMakeFrom = r.From("modified"); }},
        {"modified-from", [](Reader& r) { r.r_.settings.FileUpdateFrom = r.From("created"); }},
        {"created-shift", [](Reader& r) { r.r_.settings.FileMakeShift = r.Shift(); }},
        {"modified-shift", [](Reader& r) { r.r_.settings.FileUpdateShift = r.Shift(); }},
        {"attributes", [](Reader& r) { r.r_.settings.ChangeAttr = r.Switch(); }},
        {"read-only", [](Reader& r) { r.r_.settings.ReadOnly = r.Switch(); }},
        {"hidden", [](Reader& r) { r.r_.settings.Hidden = r.Switch(); }},
        {"system", [](Reader& r) { r.r_.settings.System = r.Switch(); }},
        {"archive", [](Reader& r) { r.r_.settings.Archive = r.Switch(); }},
        {"template", [](Reader& r) { r.Template(&NameRecipeChoice::nameTemplate); }},
        {"ext-template", [](Reader& r) { r.Template(&NameRecipeChoice::extTemplate); }},
        {"counter-per-folder", [](Reader& r) { r.r_.names.counterPerFolder = r.Switch(); }},
        {"order", [](Reader& r) { r.r_.order = r.Order(); }},
        {"reverse", [](Reader& r) { r.r_.reverse = r.Switch(); }},
    };
    return handlers;
  }

  // Reads the number from line_, so it may be called only while Take is running; CheckRecipe
  // throws its own error for that reason.
  [[noreturn]] void Fail(std::string_view utf8Reason, const Text& detail = {}) const {
    FailAt(line_->number, utf8Reason, detail);
  }

  // The value as one word.
  const std::string& Single() const {
    // Quoted text counts as one word whatever it contains: "a b" passes, while a b without quotes
    // is refused, as is a missing value.
    if (line_->words.size() != 1) Fail("値を一つ書いてください");
    return line_->words[0];
  }

  // One of the words given, by its place in the list.
  std::size_t OneOf(const std::string& word, std::initializer_list<const char*> names) const {
    // The index returned is what callers switch on or use in an array of enumerators, so the order
    // of the names is part of each call. The comparison is exact: On is not on.
    std::size_t k = 0;
    for (const char* name : names) {
      if (word == name) return k;
      ++k;
    }
    std::string list;
    for (const char* name : names) list += (list.empty() ? "" : "、") + std::string(name);
    Fail("値は ", SysText(list) + SysText(" のいずれかです: ") + Shown(word));
  }

  bool Switch() const { return OneOf(Single(), {"off", "on"}) == 1; }
  SerialPos Position() const { return OneOf(Single(), {"after", "before"}) == 1 ? SerialPos::Before : SerialPos::After; }

  // A user's text in the code page.
  Text UserText(const std::string& utf8) const {
    // Line feeds cannot get here, since the file was split at them, but a carriage return in the
    // middle of a line or another control character can.
    if (HasControl(utf8)) Fail("文字列に制御文字があります");
    std::optional<Text> text = FromUtf8(utf8, ActiveCodePage());
    // Refused rather than replaced by a substitute character, which would end up in the names of
    // files.
    if (!text) Fail("文字列に Shift_JIS で表せない文字があります");
    return *text;
  }
  Text SerialText() const { return UserText(Single()); }

  Text Start() const {
    std::optional<Text> box = StartBoxText(Single());
    if (!box) Fail("開始値は10桁以内の数字と空白です: ", Shown(Single()));
    return *box;
  }

  // The value's words joined by one space: a time or a shift is two words.
  std::string TwoWords() const {
    // Any run of blanks between the two words becomes one space. A time put in quotes is a single
    // word and is refused, which is why WriteRuleFile leaves times and shifts unquoted.
    if (line_->words.size() != 2) Fail("値の形が正しくありません");
    return line_->words[0] + " " + line_->words[1];
  }
  TimeChoice Time() const {
    std::optional<TimeChoice> choice = ParseTimeChoice(TwoWords());
    if (!choice) Fail("時刻は '年-月-日 時:分:秒' の形で、各欄は範囲内の数値か * です");
    return *choice;
  }
  std::int64_t Shift() const {
    std::optional<std::int64_t> shift = ParseShift(TwoWords());
    if (!shift) Fail("ずらす量は '+日 時:分:秒' か '-日 時:分:秒' の形です（例: +0 01:00:00）");
    return *shift;
  }
  TimeFrom From(const char* other) const {
    // The middle word differs by key: for created-from it is "modified", found at index 1 and so
    // read as TimeFrom::Other.
    switch (OneOf(Single(), {"same", other, "taken"})) {
      case 1: return TimeFrom::Other;
      case 2: return TimeFrom::Taken;
      default: return TimeFrom::Same;
    }
  }
  FileOrder Order() const {
    // Must stay in step with the words below: "natural" is at index 2 in both lists.
    constexpr FileOrder kOrders[] = {FileOrder::List, FileOrder::Name, FileOrder::Natural, FileOrder::Modified,
                                     FileOrder::Created, FileOrder::Taken};
    return kOrders[OneOf(Single(), {"list", "name", "natural", "modified", "created", "taken"})];
  }

  // A recipe of the one rule alone, so that a template or an expression the
  // recipe refuses is reported at its own line.
  void CheckAlone(const NameRecipeChoice& alone) const {
    try {
      // Default settings are used, so the verdict on a line does not depend on which settings came
      // before it in the file.
      NameRecipe recipe(alone, ChangeSettings{});
    } catch (const RecipeError& e) {
      // The recipe's message is passed as detail, which FailAt appends without converting it.
      Fail("", e.message);
    }
  }

  // The member pointer lets one function serve both templates. The text is tried in a recipe of
  // its own first and reaches the RuleSet only if that accepts it.
  void Template(std::optional<Text> NameRecipeChoice::*member) {
    NameRecipeChoice alone;
    alone.*member = UserText(Single());
    CheckAlone(alone);
    r_.names.*member = alone.*member;
  }

  // "rule = KIND PART VALUE...": replace and regex take two texts, the others
  // their form.
  void Rule() {
    const std::vector<std::string>& w = line_->words;
    // Checked before the kind is known, since w[0], w[1] and w[2] are read below; the exact count
    // follows once the kind is.
    if (w.size() < 3) Fail("規則は 'rule = 種類 部分 値' の形です");
    NameRuleChoice rule;
    constexpr NameRuleKind kKinds[] = {NameRuleKind::Replace, NameRuleKind::RegexReplace, NameRuleKind::Case,
                                       NameRuleKind::Width, NameRuleKind::Kana};
    // kKinds and the words must keep the same order, as must kParts and its words below.
    rule.kind = kKinds[OneOf(w[0], {"replace", "regex", "case", "width", "kana"})];
    constexpr RulePart kParts[] = {RulePart::Stem, RulePart::Ext, RulePart::Whole};
    rule.part = kParts[OneOf(w[1], {"name", "ext", "all"})];
    const bool twoTexts = rule.kind == NameRuleKind::Replace || rule.kind == NameRuleKind::RegexReplace;
    // "rule = replace name a" has three words and is refused; with "" added it has four, and the
    // replacement is the empty text.
    if (w.size() != (twoTexts ? 4u : 3u)) {
      Fail(twoTexts ? "replace と regex の規則には検索する文字列と置換後の文字列の二つが必要です"
                    : "case、width、kana の規則には形を一つ書いてください");
    }
    // For case, width and kana this is the name of the form. It is not compared with a list here;
    // any refusal comes from CheckAlone.
    rule.first = UserText(w[2]);
    if (twoTexts) rule.second = UserText(w[3]);
    NameRecipeChoice alone;
    alone.rules.push_back(rule);
    CheckAlone(alone);
    r_.names.rules.push_back(std::move(rule));
  }

  RuleSet& r_;
  // The line being taken. It belongs to the loop in ReadRuleFile and is gone once that pass ends,
  // so it is of use only during Take.
  const Line* line_ = nullptr;
  // Each key met so far, with the number of its line; "rule" is never entered.
  std::map<std::string, std::size_t> seen_;
};

[[noreturn]] void NotRuleFile() {
  throw RuleFileError{SysText("Namoru の規則ファイルではありません（1 行目が '") + std::string(kMagic) + " " +
                      std::to_string(kRuleFileVersion) + SysText("' ではありません）")};
}

// The version a first line names: "namoru-rules" and a number without
// leading zeros, as digits; nothing for any other line.
std::optional<std::string_view> VersionOf(std::string_view first) {
  // The magic word, one space and at least one more character, 14 in all, so number[0] below
  // exists.
  if (!first.starts_with(kMagic) || first.size() < kMagic.size() + 2 || first[kMagic.size()] != ' ') {
    return std::nullopt;
  }
  const std::string_view number = first.substr(kMagic.size() + 1);
  // Refusing a leading zero is what lets CheckVersion compare versions by length; "0" and "01" are
  // no versions. The view returned points into first.
  if (number[0] < '1' || number[0] > '9' ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return number;
}

// The first line: the magic word and a version this program reads.
void CheckVersion(std::string_view first) {
  const std::optional<std::string_view> number = VersionOf(first);
  if (!number) NotRuleFile();
  // Compared as digits, so that a version beyond any integer is newer still.
  const std::string ours = std::to_string(kRuleFileVersion);
  // Without leading zeros the longer number is the greater, and numbers of equal length compare as
  // text. With ours at "1", "2" and "10" are newer and "1" is read.
  if (number->size() > ours.size() || (number->size() == ours.size() && *number > ours)) {
    throw RuleFileError{SysText("この規則ファイルは新しい版（") + std::string(*number) +
                        SysText("）の Namoru で作られたため読めません。この Namoru が読めるのは版 ") + ours +
                        SysText(" までです")};
  }
}

// Gives a view into the same bytes, so it is valid only as long as they are.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Capitals and digits end a key: "Name = on" leaves it empty, and "name2 = on" leaves "2 = on",
// which does not start with "="; both are refused for their form.
bool IsKeyChar(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// --- Reasons a file could not be read or written --------------------------------

Text Reason(int error) {
  switch (error) {
    case ENOENT: return SysText("ファイルが見つかりません");
    case EACCES:
    case EPERM: return SysText("アクセスが拒否されました");
    case EEXIST: return SysText("同じ名前のファイルが既にあります");
    case EISDIR: return SysText("フォルダです");
    case EINVAL: return SysText("通常のファイルではありません");
    case EFBIG: return SysText("規則ファイルとしては大きすぎます");
    case ENOSPC: return SysText("ディスクの空き領域が足りません");
    case EROFS: return SysText("読み取り専用の場所です");
    case ENOTSUP: return SysText("共有フォルダ上の規則ファイルは扱えません");
    // Errors without a text of their own get the system's wording, copied into the returned Text.
    default: return std::strerror(error);
  }
}

}  // namespace

// Builds the whole file in memory, so a text that Quoted refuses ends the call before any output
// exists for a caller to use.
std::string WriteRuleFile(const RuleSet& rules) {
  const ChangeSettings& s = rules.settings;
  const NameRecipeChoice& n = rules.names;
  std::string out;
  // Writes value as it is: a user's text must have gone through Quoted or Word first, or a blank
  // or quote in it would change how the line is split.
  const auto put = [&](std::string_view key, const std::string& value) {
    out.append(key).append(" = ").append(value).append("\n");
  };
  out += std::string(kMagic) + " " + std::to_string(kRuleFileVersion) + "\n";
  out += "# Namoru の規則ファイル（UTF-8）。一行に一つの設定を「名前 = 値」で書きます。# で始まる行は注釈です。\n";

  out += "\n# ファイル名の変換\n";
  put("name", OnOff(s.ChangeFileName));
  // Texts are written whether or not their switch is on, so that they come back with the file; one
  // that cannot be saved stops the save even with the switch off.
  put("name-text", Quoted(s.FileNameText, "ファイル名"));
  put("name-start", Quoted(s.FileNameStart, "ファイル名の開始値"));
  put("name-position", PositionName(s.FileNamePos));
  out += "\n# 拡張子の変換\n";
  put("ext", OnOff(s.ChangeExtName));
  put("ext-text", Quoted(s.ExtNameText, "拡張子"));
  put("ext-start", Quoted(s.ExtNameStart, "拡張子の開始値"));
  put("ext-position", PositionName(s.ExtNamePos));

  out += "\n# 日時の変換: 年-月-日 時:分:秒、* は変えない欄\n";
  put("times", OnOff(s.ChangeDateTime));
  put("created", FormatTimeChoice(s.FileMake));
  put("modified", FormatTimeChoice(s.FileUpdate));
  put("created-from", FromName(s.FileMakeFrom, "modified"));
  put("modified-from", FromName(s.FileUpdateFrom, "created"));
  put("created-shift", FormatShift(s.FileMakeShift));
  put("modified-shift", FormatShift(s.FileUpdateShift));

  out += "\n# 属性の変換\n";
  put("attributes", OnOff(s.ChangeAttr));
  put("read-only", OnOff(s.ReadOnly));
  put("hidden", OnOff(s.Hidden));
  put("system", OnOff(s.System));
  put("archive", OnOff(s.Archive));

  out += "\n# 名前の規則（上から順に）\n";
  // Left out when not set, because a template line with an empty text would not read back as no
  // template.
  if (n.nameTemplate) put("template", Quoted(*n.nameTemplate, "template"));
  if (n.extTemplate) put("ext-template", Quoted(*n.extTemplate, "ext-template"));
  for (const NameRuleChoice& rule : n.rules) {
    std::string value = std::string(KindName(rule.kind)) + " " + PartName(rule.part) + " ";
    if (rule.kind == NameRuleKind::Replace || rule.kind == NameRuleKind::RegexReplace) {
      value += Quoted(rule.first, "rule") + " " + Quoted(rule.second, "rule");
    } else {
      value += Word(rule.first, "rule");
    }
    put("rule", value);
  }
  put("counter-per-folder", OnOff(n.counterPerFolder));

  out += "\n# 処理の順序\n";
  // No line means no order was chosen, and reading then leaves the optional empty; "order = list"
  // is a choice.
  if (rules.order) put("order", OrderName(*rules.order));
  put("reverse", OnOff(rules.reverse));
  return out;
}

RuleSet ReadRuleFile(std::string_view bytes) {
  // Has to come first: with the mark in front, the first line would not start with the magic word.
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (const std::optional<std::size_t> bad = FirstBadUtf8(bytes)) {
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + *bad, '\n'));
    FailAt(line, "UTF-8 として読めないバイトがあります（規則ファイルは UTF-8 で保存してください）");
  }

  std::vector<std::string_view> lines;
  // A line feed at the very end adds no empty line: "a\nb\n" gives two lines, as "a\nb" does.
  for (std::size_t begin = 0; begin < bytes.size();) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(begin, end - begin);
    // Takes files saved with Windows line ends; left in, the carriage return would become part of
    // the last word.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    begin = end + 1;
  }
  // An empty file has no first line to check. This call throws for the empty text, so lines[0]
  // below is reached only when it exists.
  if (lines.empty()) CheckVersion({});
  CheckVersion(Trimmed(lines[0]));

  RuleSet rules;
  Reader reader(rules);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::string_view text = Trimmed(lines[k]);
    const std::size_t number = k + 1;
    // A # starts a comment only at the head of a line. After a value it is one more word, so "name
    // = on # x" has three words and is refused.
    if (text.empty() || text.front() == '#') continue;
    Line line;
    line.number = number;
    std::size_t i = 0;
    while (i < text.size() && IsKeyChar(text[i])) ++i;
    line.key = std::string(text.substr(0, i));
    const std::string_view rest = Trimmed(text.substr(i));
    if (line.key.empty() || !rest.starts_with('=')) FailAt(number, "「名前 = 値」の形ではありません");
    // Only the first = separates, so "name-text = a=b" gives the text a=b. Nothing after the =
    // gives no words, which each handler refuses by its count.
    line.words = SplitWords(rest.substr(1), number);
    reader.Take(line);
  }
  // Must wait for the last line, since rules and settings may come in any order in the file.
  reader.CheckRecipe();
  return rules;
}

Result<RuleSet> LoadRuleFile(const Text& path) {
  Result<std::string> bytes = ReadWholeFile(path, kLongestRuleFile);
  // Only a failed read is returned this way; what ReadRuleFile throws passes through, so callers
  // have to deal with both.
  if (!bytes) return Failure{bytes.Error()};
  return ReadRuleFile(*bytes);
}

bool LooksLikeRuleFile(std::string_view head) {
  if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
  // Without a line feed the whole of head is the first line. The steps here mirror those of
  // ReadRuleFile, so both see the same first line.
  std::string_view first = head.substr(0, head.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return VersionOf(Trimmed(first)).has_value();
}

bool IsRuleFile(const Text& path) {
  // The first line of any version fits in these.
  constexpr std::size_t kHead = 64;
  const Result<std::string> head = ReadFileStart(path, kHead);
  // A failed read counts as no rules file, and the reason for it is dropped.
  return head && LooksLikeRuleFile(*head);
}

Status SaveRuleFile(const Text& path, const RuleSet& rules, bool replace) {
  // The text is made before WriteWholeFile starts, so a RuleFileError leaves the file at path
  // untouched.
  return WriteWholeFile(path, WriteRuleFile(rules), replace);
}

// path goes into the message as it is, without conversion, and error is the errno that
// LoadRuleFile returned.
Text RuleFileLoadFailure(const Text& path, int error) {
  return SysText("規則ファイルを読めません: '") + path + SysText("'（") + Reason(error) + SysText("）");
}

Text RuleFileSaveFailure(const Text& path, int error) {
  return SysText("規則ファイルを保存できません: '") + path + SysText("'（") + Reason(error) + SysText("）");
}

}  // namespace namoru
