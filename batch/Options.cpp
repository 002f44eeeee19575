/*
 * Parses the arguments into BatchOptions and refuses combinations that contradict each other. Two
 * tables map option names to handlers that write into the result, and NameOptions is asked about
 * names the value table lacks. A rule file is loaded the moment --rules is met, and later options
 * write over its settings. What depends on the whole line waits until the loop ends: the shift is
 * assigned, the file's naming rules give way to the command line's, and then undo, saving and
 * conversion are checked in that order. Errors leave as UsageError.
 */
#include "batch/Options.h"

#include "batch/NameOptions.h"
#include "engine/RuleFile.h"

#include <functional>
#include <map>

namespace namoru::batch {
namespace {

[[noreturn]] void Fail(Text message) { throw UsageError{std::move(message)}; }

// The options that say how to run, not what to convert: any other option given
// before --rules would be lost to the file, and is refused.
bool IsRunOption(const std::string& name) {
  // --sort, --order and --names-from are not listed, so they too must follow --rules.
  static const char* const kRunOptions[] = {"--files0-from", "--undo-file", "--undo",       "--smb-auth", "--rules",
                                            "--save-rules",  "--dry-run",   "--no-journal", "--undo-last", "--force"};
  return std::find(std::begin(kRunOptions), std::end(kRunOptions), name) != std::end(kRunOptions);
}

RuleSet ReadRules(const Text& path) {
  // A load can fail in two ways, by an error returned or by a RuleFileError thrown; both become a
  // UsageError that the caller handles like a bad option.
  try {
    Result<RuleSet> rules = LoadRuleFile(path);
    if (!rules) Fail(RuleFileLoadFailure(path, rules.Error()));
    return *std::move(rules);
  } catch (const RuleFileError& e) {
    Fail("'" + path + "': " + e.message);
  }
}

}  // namespace

// Returns as soon as the mode is settled for help, version, undo and saving; the checks further
// down then do not apply. A result in the conversion mode has at least one path or list and
// something to convert.
BatchOptions ParseOptions(const std::vector<std::string>& args) {
  BatchOptions o;
  ChangeSettings& s = o.settings;
  // These record what the command line itself gave. The settings cannot tell, because --rules
  // fills the same fields.
  bool nameStartGiven = false, nameBeforeGiven = false;
  bool extStartGiven = false, extBeforeGiven = false;
  bool undoGiven = false, undoLastGiven = false, sortGiven = false;
  bool nameGiven = false, extGiven = false;
  bool conversionGiven = false;  // an option that --rules would override
  // The time rules: which times a rule names, and the shift for them.
  bool makeNamed = false, updateNamed = false;
  // Held back until all options are read, since an option naming a time may follow --shift.
  std::optional<std::int64_t> shift;

  auto startBox = [](const std::string& option, const std::string& v) {
    std::optional<Text> box = StartBoxText(v);
    if (!box) Fail(option + SysText(" の値は10桁以内の数字と空白で指定してください: '") + v + "'");
    return *box;
  };
  auto timeChoice = [](const std::string& option, const std::string& v) {
    std::optional<TimeChoice> c = ParseTimeChoice(v);
    if (!c) {
      Fail(option + SysText(" の値が正しくありません: '") + v +
           SysText("'（'年-月-日 時:分:秒' の形で、各欄は範囲内の数値か * です）"));
    }
    return *c;
  };

  // "taken", or the name of the other time.
  auto timeSource = [](const std::string& option, const std::string& v, const char* other) {
    if (v == "taken") return TimeFrom::Taken;
    if (v == other) return TimeFrom::Other;
    Fail(option + SysText(" の値は taken か ") + other + SysText(" です: '") + v + "'");
  };

  // Options that take a value, and what they do with it.
  const std::map<std::string, std::function<void(const std::string&, const std::string&)>>
      withValue = {
          {"--name", [&](auto&, auto& v) { s.ChangeFileName = true; s.FileNameText = v; nameGiven = true; }},
          {"--name-start", [&](auto& n, auto& v) { s.FileNameStart = startBox(n, v); nameStartGiven = true; }},
          {"--ext", [&](auto&, auto& v) { s.ChangeExtName = true; s.ExtNameText = v; extGiven = true; }},
          {"--ext-start", [&](auto& n, auto& v) { s.ExtNameStart = startBox(n, v); extStartGiven = true; }},
          {"--created", [&](auto& n, auto& v) { s.ChangeDateTime = true; s.FileMake = timeChoice(n, v); makeNamed = true; }},
          {"--modified", [&](auto& n, auto& v) { s.ChangeDateTime = true; s.FileUpdate = timeChoice(n, v); updateNamed = true; }},
          // Time rules: a source before the fields, and a shift.
          {"--created-from",
           [&](auto& n, auto& v) {
             s.ChangeDateTime = true;
             s.FileMakeFrom = timeSource(n, v, "modified");
             makeNamed = true;
           }},
          {"--modified-from",
           [&](auto& n, auto& v) {
             s.ChangeDateTime = true;
             s.FileUpdateFrom = timeSource(n, v, "created");
             updateNamed = true;
           }},
          {"--shift",
           [&](auto& n, auto& v) {
             shift = ParseShift(v);
             if (!shift) {
               Fail(n + SysText(" の値が正しくありません: '") + v +
                    SysText("'（'+日 時:分:秒' か '-日 時:分:秒' の形で、例: '+0 01:00:00'、'-1 00:00:00'）"));
             }
           }},
          {"--attr",
           [&](auto&, auto& v) {
             s.ChangeAttr = true;
             // Each --attr starts afresh, so the last one wins: "--attr r --attr h" leaves only
             // Hidden set. An empty value clears all four while the attribute change stays
             // switched on.
             s.ReadOnly = s.Hidden = s.System = s.Archive = false;
             for (char c : v) {
               switch (c) {
                 case 'r': case 'R': s.ReadOnly = true; break;
                 case 'h': case 'H': s.Hidden = true; break;
                 case 's': case 'S': s.System = true; break;
                 case 'a': case 'A': s.Archive = true; break;
                 default: Fail(SysText("--attr に指定できる文字は r、h、s、a です: '") + v + "'");
               }
             }
           }},
          {"--files0-from", [&](auto&, auto& v) { o.filesFrom.push_back(v); }},
          {"--undo-file", [&](auto&, auto& v) { o.undoFileOut = v; }},
          {"--undo", [&](auto&, auto& v) { o.undoFileIn = v; undoGiven = true; }},
          {"--smb-auth", [&](auto&, auto& v) { o.smbAuth = v; }},
          // The file's settings take the place of the defaults; what follows
          // adds to them or overrides them.
          {"--rules",
           [&](auto&, auto& v) {
             if (o.rulesIn) Fail(SysText("--rules は一度だけ指定できます"));
             if (conversionGiven) {
               Fail(SysText("--rules は変換の指定より前に指定してください（後の指定が規則ファイルの設定に加わるか、それを置き換えます）"));
             }
             RuleSet rules = ReadRules(v);
             // Whole members are replaced, so anything a conversion option had stored before would
             // vanish; hence the check above. s and nameOptions refer to o itself and go on
             // working with the loaded values.
             s = std::move(rules.settings);
             o.names = std::move(rules.names);
             o.order = rules.order;
             o.reverse = rules.reverse;
             o.rulesIn = v;
           }},
          {"--save-rules", [&](auto&, auto& v) { o.rulesOut = v; }},
      };
  const std::map<std::string, std::function<void()>> flags = {
      {"--name-before", [&] { s.FileNamePos = SerialPos::Before; nameBeforeGiven = true; }},
      {"--ext-before", [&] { s.ExtNamePos = SerialPos::Before; extBeforeGiven = true; }},
      {"--times", [&] { s.ChangeDateTime = true; }},
      {"--sort", [&] { o.sort = true; sortGiven = true; }},
      {"--dry-run", [&] { o.dryRun = true; }},
      {"--no-journal", [&] { o.noJournal = true; }},
      {"--undo-last", [&] { o.undoLast = true; undoLastGiven = true; }},
      {"--force", [&] { o.force = true; }},
  };

  NameOptions nameOptions(o);
  bool operandsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as paths, as does everything after "--".
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      operandsOnly = true;
      continue;
    }
    // Wins over all that follows, which is not even parsed; an error in an earlier argument is
    // still reported first.
    if (arg == "--help") {
      o.mode = Mode::Help;
      return o;
    }
    if (arg == "--version") {
      o.mode = Mode::Version;
      return o;
    }
    const std::size_t eq = arg.find('=');
    // Split at the first "=", so "--name=a=b" gives the value "a=b".
    const std::string name = arg.substr(0, eq);
    if (auto it = withValue.find(name); it != withValue.end()) {
      std::string value;
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken even if it begins with "-", which lets "--shift" "-1
        // 00:00:00" pass a negative shift.
        value = args[++i];
      } else {
        Fail(name + SysText(" には値が必要です"));
      }
      it->second(name, value);
      // Set after the handler has run, so --rules sees only what came before it.
      conversionGiven = conversionGiven || !IsRunOption(name);
      continue;
    }
    // Take leaves i on the last argument it used, and the loop's own step moves on from there.
    if (nameOptions.Take(args, i)) {
      conversionGiven = true;
      continue;
    }
    // Looked up by the whole argument: a flag with "=value" is not found and is refused as
    // unknown.
    if (auto it = flags.find(arg); it != flags.end()) {
      it->second();
      conversionGiven = conversionGiven || !IsRunOption(arg);
      continue;
    }
    Fail(SysText("不明なオプションです: '") + arg + "'");
  }

  if (shift) {
    // For the times a rule names; where none does, for both.
    s.ChangeDateTime = true;
    // With --created alone only the creation time is shifted, with --modified alone only the
    // update time; with both or neither, both are. Times named in a rule file do not count here.
    if (makeNamed || !updateNamed) s.FileMakeShift = *shift;
    if (updateNamed || !makeNamed) s.FileUpdateShift = *shift;
  }

  if (o.rulesIn) {
    // A base name or an extension rule given on the command line takes the
    // place of the file's; --sort that of its order. Where the file itself
    // holds a template beside the serial-number name, the template makes the
    // names, as in the window.
    const bool templateGiven = nameOptions.Given("--template");
    // With --template, the file's serial-number name is switched off; with --name, the file's
    // template is dropped. If the command line gives both, neither is cleared and Check refuses
    // the pair. namesFrom is not read from a rule file, so it needs no separate flag.
    if (nameGiven || templateGiven || o.namesFrom) {
      if (!nameGiven) s.ChangeFileName = false;
      if (!templateGiven) o.names.nameTemplate.reset();
    } else if (o.names.nameTemplate) {
      s.ChangeFileName = false;
    }
    const bool extTemplateGiven = nameOptions.Given("--ext-template");
    // The same exchange for the extension, independent of what was decided for the base name.
    if (extGiven || extTemplateGiven) {
      if (!extGiven) s.ChangeExtName = false;
      if (!extTemplateGiven) o.names.extTemplate.reset();
    } else if (o.names.extTemplate) {
      s.ChangeExtName = false;
    }
    // Without this, an order from the file would look to Check like --order given beside --sort.
    // An --order from the command line stays, so that the real conflict is reported.
    if (sortGiven && !nameOptions.Given("--order")) o.order.reset();
  }

  if (undoGiven || undoLastGiven) {
    // --shift is caught through AnySwitchOn, because the block above has already switched the
    // times on. --smb-auth is not tested: it may accompany an undo.
    if (s.AnySwitchOn() || nameOptions.AnyGiven() || !o.paths.empty() || !o.filesFrom.empty() || sortGiven || o.dryRun ||
        o.rulesIn || o.rulesOut || o.force ||
        o.undoFileOut || o.noJournal || nameStartGiven || nameBeforeGiven || extStartGiven || extBeforeGiven ||
        (undoGiven && undoLastGiven)) {
      Fail(SysText(undoGiven ? "--undo は他のオプションやパスと一緒に指定できません"
                             : "--undo-last は他のオプションやパスと一緒に指定できません"));
    }
    // Must return before the checks below, which would refuse a command line that names no
    // conversion and no file.
    o.mode = Mode::Undo;
    return o;
  }
  // A start or position for a conversion that is off would be ignored without a
  // word; say so instead of converting something the user did not mean.
  if ((nameStartGiven || nameBeforeGiven) && !s.ChangeFileName) {
    Fail(SysText("--name-start と --name-before は --name と一緒に指定してください"));
  }
  if ((extStartGiven || extBeforeGiven) && !s.ChangeExtName) {
    Fail(SysText("--ext-start と --ext-before は --ext と一緒に指定してください"));
  }
  if (o.force && !o.rulesOut) Fail(SysText("--force は --save-rules と一緒に指定してください"));
  nameOptions.Check(sortGiven);
  // Sorting or reversing alone is not a conversion and does not pass.
  if (!s.AnySwitchOn() && o.names.Empty() && !o.namesFrom) {
    Fail(SysText("変換の指定がありません（--name、--ext、--created、--modified、--times、--attr、または名前の規則を指定してください）"));
  }
  // Comes after the conflict checks, so contradictory rules are not saved, and before the demand
  // for files, which saving does not take.
  if (o.rulesOut) {
    if (!o.paths.empty() || !o.filesFrom.empty() || o.namesFrom || o.dryRun || o.undoFileOut || o.noJournal) {
      Fail(SysText("--save-rules は規則を保存するだけで、ファイルを変換しません。パス、--files0-from、--names-from、"
                   "--dry-run、--undo-file、--no-journal とは同時に指定できません"));
    }
    o.mode = Mode::SaveRules;
    return o;
  }
  if (o.paths.empty() && o.filesFrom.empty()) Fail(SysText("変換するファイルが指定されていません"));
  // A dry run opens no journal, so a file named for one would not be written.
  if (o.dryRun && o.undoFileOut) Fail(SysText("--dry-run と --undo-file は同時に指定できません"));
  if (o.noJournal && o.undoFileOut) Fail(SysText("--no-journal と --undo-file は同時に指定できません"));
  return o;
}

}  // namespace namoru::batch
