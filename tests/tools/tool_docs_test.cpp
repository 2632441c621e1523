// The man page and the bash completion that the build writes into
// build/share/: every subcommand, option and ctl command of the tables is
// in both, man renders the page, and bash completes from the script.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.h"
#include "tools/command_docs.h"
#include "tools/commands.h"

namespace tools::testing {
namespace {

// Checks the generated man page and bash completion in two ways: as text, which must contain the
// words of the command tables, and in use, with man rendering the page and bash completing from
// the script. ManText and TableWords prepare the text and the word list for the search, so an
// option added to the tables but not to the generated files fails here. The completion cases each
// source the script in a new bash. Both files have to be built before the tests run, since
// USBDISP_SHARE_DIR is only a path fixed at compile time.
const std::filesystem::path kShare = USBDISP_SHARE_DIR;
const std::filesystem::path kManPage = kShare / "man/man1/usbdisp.1";
const std::filesystem::path kCompletion = kShare / "bash-completion/completions/usbdisp";

// The page's text with roff's escaped hyphens plain again.
std::string ManText() {
  std::string text = ReadFile(kManPage);
  // Only the backslash is erased, so the hyphen moves to `at` and the next search can start at the
  // same place: "\-\-json" becomes "-\-json", then "--json".
  for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
  return text;
}

// Every word the tables name: subcommands, their options, ctl's commands and theirs.
std::vector<std::string> TableWords() {
  const auto line = BuildCommandLine();
  std::vector<std::string> words;
  // The subcommands are listed by hand, so a new one is covered only once it is added here.
  for (const CLI::App* sub : {line->ctl, line->machine, line->demo, line->help, line->version}) {
    words.push_back(sub->get_name());
    for (const CLI::Option* option : sub->get_options()) {
      // get_lnames gives long names without their dashes, so they are put back; one-letter names
      // are not collected.
      for (const std::string& name : option->get_lnames()) words.push_back("--" + name);
    }
  }
  for (const CommandEntry* entry : AllCommands()) {
    words.push_back(entry->name);
    for (const std::string& option : UsageOptions(entry->usage)) words.push_back(option);
  }
  return words;
}

TEST(UsbdispDocs, EveryCommandAndOptionOfTheTablesIsInBoth) {
  const std::string man = ManText();
  const std::string completion = ReadFile(kCompletion);
  // An empty text would fail once for each word below; stopping here names the file instead.
  ASSERT_FALSE(man.empty()) << kManPage;
  ASSERT_FALSE(completion.empty()) << kCompletion;
  for (const std::string& word : TableWords()) {
    EXPECT_NE(man.find(word), std::string::npos) << word << " in the man page";
    if (word != "--help") {
      EXPECT_NE(completion.find(word), std::string::npos) << word << " in the completion";
    }
  }
  for (const CommandEntry* entry : AllCommands()) {
    // The usage and the summary must each stand unbroken in the page source, so a line break put
    // inside one of them fails.
    EXPECT_NE(man.find(entry->usage), std::string::npos) << entry->usage;
    EXPECT_NE(man.find(entry->summary), std::string::npos) << entry->summary;
  }
}

TEST(UsbdispDocs, ManRendersThePage) {
  if (!OnPath("man")) GTEST_SKIP() << "man is not installed";
  ScratchDirectory dir;
  // The wide MANWIDTH keeps man from wrapping the long usage and example lines, which are searched
  // for below as unbroken strings.
  const ToolRun run = RunShell(dir, "env MANWIDTH=200 man -l '" + kManPage.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Complaints about the markup go to standard error even when man exits 0, so it has to stay
  // empty.
  EXPECT_EQ(run.err, "");
  for (const char* text : {"USBDISP(1)", "FIRST FIVE MINUTES", "CTL COMMANDS", "EXIT STATUS",
                           "set-mode MODE [--by-resolution] [--json]", "usbdisp ctl set-mode 1024x768@60"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

struct CompletionCase {
  const char* name;
  const char* words;     // the command line up to the cursor
  const char* expected;  // COMPREPLY, joined by spaces
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name; }

// The order within `expected` counts, as in "status start". In the --trace case the script has to
// take t.txt as the option's value and not as the command.
const CompletionCase kCompletionCases[] = {
    {"Subcommand", "usbdisp dem", "demo"},
    {"CtlCommand", "usbdisp ctl set-m", "set-mode"},
    {"AfterAnOptionWithAValue", "usbdisp ctl --trace t.txt set-m", "set-mode"},
    {"AfterTheSeparator", "usbdisp ctl set-mode 22 -- sta", "status start"},
    {"ACommandsOptions", "usbdisp ctl edid --", "--dump --out --json --help --"},
    {"ACtlOption", "usbdisp ctl --pc", "--pcap"},
    {"ADemoOption", "usbdisp demo --mo", "--mode"},
    {"AMachineOption", "usbdisp machine --vnc-r", "--vnc-remote"},
    {"AHelpTopic", "usbdisp help i2c-d", "i2c-detect i2c-dump"},
};

class UsbdispCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(UsbdispCompletion, BashCompletesFromTheScript) {
  const CompletionCase& c = GetParam();
  ScratchDirectory dir;
  // Stands in for what bash does on Tab: "usbdisp ctl set-m" splits into three words, so
  // COMP_CWORD is 2, the word being completed. The inner script sits in single quotes and the
  // words in double quotes, so a case must contain neither. `read` drops trailing blanks, so a
  // case cannot ask for the completion of an empty word.
  const ToolRun run = RunShell(dir, "bash -c 'source \"" + kCompletion.string() + "\"; read -ra COMP_WORDS <<< \"" +
                                        c.words + "\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _usbdisp; " +
                                        "echo \"${COMPREPLY[*]}\"'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string(c.expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, UsbdispCompletion, ::testing::ValuesIn(kCompletionCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace tools::testing
