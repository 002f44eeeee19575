#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/names/RegexRule.h"

#include <pcre2.h>

#include <cctype>

#include "engine/names/NameRecipe.h"

namespace namoru {
namespace {

std::string ErrorMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buffer));
}

[[noreturn]] void Fail(const std::string& utf8) { throw RecipeError{SysText(utf8)}; }

}  // namespace

RegexRule::RegexRule(const std::string& expression, std::string replacement, RulePart part)
    : replacement_(std::move(replacement)), part_(part) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Names in a UTF-8 locale may hold bytes that are no UTF-8: matching steps
  // over them rather than refusing the name.
  const std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), options, &error,
                        &offset, nullptr);
  if (!code_) {
    Fail("正規表現が正しくありません（位置 " + std::to_string(offset) + ": " + ErrorMessage(error) + "）: '" +
         expression + "'");
  }
  // Compiled to machine code where the platform allows; matching is the same without.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  try {
    CheckReplacement();
  } catch (...) {
    // A rule refused is never built: the destructor does not run for it.
    pcre2_match_data_free(match_);
    pcre2_code_free(code_);
    throw;
  }
}

RegexRule::~RegexRule() {
  pcre2_match_data_free(match_);
  pcre2_code_free(code_);
}

// Each $ of the replacement names a group the expression has, so that a typing
// error is told before any file rather than at the first match.
void RegexRule::CheckReplacement() const {
  std::uint32_t groups = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
  const std::string& r = replacement_;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != '$') continue;
    if (i + 1 < r.size() && r[i + 1] == '$') {
      ++i;
      continue;
    }
    std::string group;
    if (i + 1 < r.size() && std::isdigit(static_cast<unsigned char>(r[i + 1]))) {
      std::size_t end = i + 1;
      while (end < r.size() && std::isdigit(static_cast<unsigned char>(r[end]))) ++end;
      group = r.substr(i + 1, end - i - 1);
      i = end - 1;
    } else if (i + 1 < r.size() && r[i + 1] == '{' && r.find('}', i + 2) != std::string::npos) {
      const std::size_t close = r.find('}', i + 2);
      group = r.substr(i + 2, close - i - 2);
      i = close;
    } else {
      Fail("置換後の文字列の $ の後には 1 などのグループ番号か {名前} を書きます（$ そのものは $$）: '" + r + "'");
    }
    const bool number = !group.empty() && group.find_first_not_of("0123456789") == std::string::npos;
    const bool known = number ? group.size() < 6 && std::stoul(group) <= groups
                              : !group.empty() && pcre2_substring_number_from_name(
                                                      code_, reinterpret_cast<PCRE2_SPTR>(group.c_str())) >= 0;
    if (!known) Fail("置換後の文字列のグループ '" + group + "' が正規表現にありません: '" + r + "'");
  }
}

std::optional<std::string> RegexRule::ReplaceIn(std::string& text) const {
  std::string out(text.size() + replacement_.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(
        code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, match_, nullptr,
        reinterpret_cast<PCRE2_SPTR>(replacement_.data()), replacement_.size(),
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.resize(length);  // the length it needs
      continue;
    }
    if (rc < 0) return "正規表現で置換できません: " + ErrorMessage(rc);
    if (rc > 0) {
      out.resize(length);
      text = std::move(out);
    }
    return std::nullopt;
  }
  return "正規表現で置換できません";
}

std::optional<std::string> RegexRule::Apply(NameSoFar& name, const FileFacts&) const {
  std::optional<std::string> problem;
  ApplyToPart(part_, name, [&](std::string& text) { problem = ReplaceIn(text); });
  return problem;
}

}  // namespace namoru
