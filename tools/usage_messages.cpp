/*
 * Rewords a failed command line as one sentence that says what was wrong and what to type instead.
 * FirstWordMessage judges only the first word, while UsageMessage takes that word as the
 * subcommand and explains a parser error raised after it. Both search the same subcommand list,
 * and the parser's own text is the fallback when no better wording fits.
 */
#include "tools/usage_messages.h"

#include <fmt/format.h>

#include "tools/commands.h"

namespace tools {
namespace {

constexpr std::string_view kExpectedMark = "expected: ";

bool AsksForHelpOrVersion(std::string_view word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// The order here is the order in which names and option owners appear in messages.
std::vector<const CLI::App*> Subcommands(const CommandLine& line) {
  return {line.ctl, line.machine, line.demo, line.desktop, line.help, line.version};
}

std::string SubcommandNames(const CommandLine& line) {
  std::string names;
  const auto all = Subcommands(line);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Three names a, b and c come out as "a, b or c": the last index gets " or ", the first gets
    // nothing.
    names += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i]->get_name();
  }
  return names;
}

// Empty when no subcommand has the option; FirstWordMessage relies on that, and on the comma, to
// pick the first owner.
std::string OptionOwners(const CommandLine& line, const std::string& option) {
  std::string owners;
  for (const CLI::App* sub : Subcommands(line)) {
    if (sub->get_option_no_throw(option) == nullptr) continue;
    owners += (owners.empty() ? "" : ", ") + sub->get_name();
  }
  return owners;
}

std::string SeeHelp(const std::string& subcommand) { return fmt::format("see 'usbdisp {} --help'", subcommand); }

}  // namespace

std::optional<std::string> FirstWordMessage(const CommandLine& line, const std::vector<std::string>& words) {
  if (words.empty()) {
    return std::string("no subcommand given: start with 'usbdisp demo', 'usbdisp ctl status' or 'usbdisp machine' "
                       "(see 'usbdisp --help')");
  }
  const std::string& word = words.front();
  // Must come before the dash test below, which would report --help as an unknown option.
  if (AsksForHelpOrVersion(word)) return std::nullopt;
  for (const CLI::App* sub : Subcommands(line)) {
    if (sub->get_name() == word) return std::nullopt;
  }
  if (word.starts_with("-")) {
    // "--size=5" is looked up as "--size"; without '=' the whole word is kept.
    const std::string name = word.substr(0, word.find('='));
    const std::string owners = OptionOwners(line, name);
    if (!owners.empty()) {
      const std::string first = owners.substr(0, owners.find(','));
      return fmt::format("{} is an option of {}: put it after the subcommand, as in 'usbdisp {} {} ...'", name, owners,
                         first, name);
    }
    return fmt::format("unknown option '{}': usbdisp itself takes only --help and --version (see 'usbdisp --help')",
                       word);
  }
  if (IsCommand(word)) return fmt::format("'{}' is a command of ctl: type 'usbdisp ctl {}'", word, word);
  return fmt::format("'{}' is not a subcommand: type {} (see 'usbdisp --help')", word, SubcommandNames(line));
}

std::string UsageMessage(const CommandLine& line, const CLI::ParseError& error, const std::vector<std::string>& words) {
  const std::string subcommand = words.empty() ? std::string("usbdisp") : words.front();
  // Stays null when the first word names no subcommand, so the option lookup below is skipped.
  const CLI::App* app = nullptr;
  for (const CLI::App* sub : Subcommands(line)) {
    if (sub->get_name() == subcommand) app = sub;
  }
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::size_t mark = what.find(kExpectedMark);
    // Without the mark the parser's whole text stands in for the list.
    const std::string extras = mark == std::string::npos ? what : what.substr(mark + kExpectedMark.size());
    // Only the first leftover word is reported: "--foo bar" gives "--foo".
    const std::string first = extras.substr(0, extras.find(' '));
    if (first.starts_with("-")) return fmt::format("{}: unknown option '{}' ({})", subcommand, first, SeeHelp(subcommand));
    return fmt::format("{}: unexpected word '{}' ({})", subcommand, first, SeeHelp(subcommand));
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && app != nullptr) {
    // The name is the text before the first colon; if that is no option of the subcommand, the
    // general message at the end is used.
    const std::string name = what.substr(0, what.find(':'));
    const CLI::Option* option = app->get_option_no_throw(name);
    if (option != nullptr) {
      return fmt::format("{}: {} needs a value: {} {} ({})", subcommand, name, name, option->get_option_text(),
                         SeeHelp(subcommand));
    }
  }
  return fmt::format("{}: {} ({})", subcommand, what, SeeHelp(subcommand));
}

}  // namespace tools
