// How the tool meets a user: help per command, the nearest option for a
// typo, defaults from the environment and the settings file and their
// precedence, and the English meaning of Chinese status texts outside a
// Chinese locale. Run in-process; the environment is set per case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/link_defaults.h"
#include "cli/option_table.h"
#include "cli/status_meanings.h"
#include "support/cli_run.h"
#include "support/loopback.h"
#include "support/process_globals.h"
#include "support/scratch_dir.h"

namespace {

// Sets (or with null unsets) one variable for a scope, then puts it back.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, as the pointer from getenv may no
  // longer hold once setenv or unsetenv has run.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* before = std::getenv(name);
    m_had = before != nullptr;
    if (m_had) m_before = before;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Objects in nested scopes undo their changes in reverse order, so each one finds the state it
  // left and puts back what it saw.
  ~ScopedEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_before.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  // A copy would restore the variable a second time, perhaps after later code had set it anew.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::string m_before;
  // Tells a variable that was unset from one set to an empty value; m_before is empty in both
  // cases.
  bool m_had = false;
};

// Adds nothing to the base fixture but a suite name of its own for the tests below.
class CliMannersTest : public ProcessGlobalsTest {};

// An empty part is found in any text, so a row with an empty expectation would pass here without
// proving a thing.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Checks both directions: what applies to a command must be listed, and what does not must be
// absent.
TEST_F(CliMannersTest, EachCommandsHelpListsTheOptionsThatApplyWithTheirDefaults) {
  struct Case {
    const char* command;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  // The hidden names begin with two spaces, so they match an option set in its column and not one
  // mentioned in a sentence after a single space. The entry "57600)" is just the end of a default,
  // which leaves the words before it free to wrap.
  const Case cases[] = {
      {"download",
       {"Usage: lorvane-iap [OPTIONS] download IMAGE", "--rounds N", "(default 3)", "--verify", "--no-verify",
        "--expect-sha256 HEX", "--hosts FILE", "--jobs N", "--tcp-port PORT", "(default 8899)", "--baud RATE",
        "57600)", "LORVANE_PORT", "--trace FILE", "-q, --quiet"},
       {"  --version"}},
      {"read", {"ADDR", "COUNT", "--host HOST", "--port", "--trace FILE", "LORVANE_HOST"},
       {"  --rounds", "  --verify", "  --expect-sha256", "  --hosts"}},
      {"check", {"IMAGE", "--expect-sha256 HEX", "--json"},
       {"  --host", "  --port", "  --baud", "  --rounds", "  --trace"}},
      {"ports", {"--json"}, {"  --host", "  --port", "  --rounds", "  --expect-sha256"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Asking for help must win over a missing argument: check without IMAGE is refused, yet with
    // --help it ends in kExitOk.
    const CliResult r = RunCli({c.command, "--help"});
    EXPECT_EQ(r.code, kExitOk);
    for (const std::string& part : c.shown) EXPECT_TRUE(Has(r.out, part)) << part << " missing in:\n" << r.out;
    for (const std::string& part : c.hidden) EXPECT_FALSE(Has(r.out, part)) << part << " shown in:\n" << r.out;
  }
}

TEST_F(CliMannersTest, HelpShowsNoParserNotesAndFitsEightyColumns) {
  // Nine runs in total: the two general forms and one for each of the seven commands.
  std::vector<std::vector<std::string>> asks = {{"--help"}, {"-h"}};
  for (const char* command : {"download", "enter", "exit", "read", "write", "ports", "check"}) {
    asks.push_back({command, "--help"});
  }
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.front());
    const CliResult r = RunCli(ask);
    EXPECT_EQ(r.code, kExitOk);
    // Words the parser would add to an option's description by itself; a user should not meet
    // them.
    for (const char* note : {"Excludes", "Needs:", "REQUIRED", "[Option Group"}) {
      EXPECT_FALSE(Has(r.out, note)) << note << " in:\n" << r.out;
    }
    std::istringstream lines(r.out);
    // The limit of 79 leaves the eightieth column free. The size is in bytes, so a character
    // outside ASCII would count for more than the column it fills.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
  const CliResult all = RunCli({"--help"});
  EXPECT_TRUE(Has(all.out, "LORVANE_HOST")) << "the defaults are told";
  EXPECT_TRUE(Has(all.out, "lorvane.conf"));
}

// An option the parser takes but the help does not tell of (or the other
// way round) is one a user cannot find.
TEST(OptionTable, HoldsEveryOptionOfTheParserAndNoOther) {
  // The comparison goes both ways: first each parsed name must have a row, then each name in a row
  // must be parsed. One direction alone would miss either a hidden option or a stale row.
  const std::vector<std::string> parsed = ParserOptionNames();
  for (const std::string& name : parsed) EXPECT_NE(FindOptionRow(name), nullptr) << name << " has no row in the help";
  for (const OptionRow& row : OptionRows()) {
    std::string names = row.names;
    // Splits the names at ", ". For "-q, --quiet" the first name ends at 2 and the next starts at
    // 4; there find gives npos, so end becomes the length 11, and at becomes 13 and stops the
    // loop. A row's names must hold no value word, since each piece is looked up as it stands.
    for (size_t at = 0; at < names.size();) {
      size_t end = names.find(", ", at);
      if (end == std::string::npos) end = names.size();
      const std::string name = names.substr(at, end - at);
      EXPECT_NE(std::find(parsed.begin(), parsed.end(), name), parsed.end()) << name << " is not parsed";
      at = end + 2;
    }
  }
}

TEST_F(CliMannersTest, AnUnknownOptionSuggestsTheNearestOne) {
  struct Case {
    const char* typed;
    const char* nearest;  // empty: nothing is near
  };
  // Covers a short letter that stands for a long name, a name with too much at its end, a name cut
  // short and a letter left out. The last two rows must get no suggestion: a far-fetched one would
  // mislead.
  const Case cases[] = {
      {"-b", "--baud"},        {"--baud-rate", "--baud"}, {"--verbos", "--verbose"}, {"--rouns", "--rounds"},
      {"--expect-sha", "--expect-sha256"}, {"--no-verfy", "--no-verify"}, {"-j", "--jobs"},
      {"--colour", ""},        {"--xyzzy", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NearestOption(c.typed), c.nearest);
  }
  // The unknown option comes before the command, yet the hint must still name enter, so the
  // command has to be found in spite of the error.
  const CliResult r = RunCli({"-b", "115200", "--port", "COM1", "enter"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_TRUE(Has(r.err, "unknown option '-b'; did you mean --baud?")) << r.err;
  EXPECT_TRUE(Has(r.err, "Try 'lorvane-iap enter --help'.")) << r.err;
}

// The parser gets the text and a file name for its messages, so no file is needed here.
TEST(ConfigText, ReadsSettingsAndNamesTheLineAtFault) {
  struct Case {
    const char* text;
    bool good;
    const char* says;  // the error, or the port taken
  };
  // The first row has a comment line, an empty line, spaces around the equals sign and a comment
  // after the value, and all of that must fall away from the port. Carriage returns must go too.
  // In the row with the byte order mark, the escape \xBF ends at the p because that is no hex
  // digit; a setting that starts with a to f, such as baud, would be drawn into the escape.
  const Case cases[] = {
      {"# adapter\n\nport = /dev/ttyUSB0   # the USB one\nbaud=115200\n", true, "/dev/ttyUSB0"},
      {"port\t=\tCOM3\r\n", true, "COM3"},
      {"\xEF\xBB\xBFport = COM4\r\n", true, "COM4"},  // as Notepad saves it
      {"host = 127.0.0.7\nbaud\n", false, "f.conf:2: not a setting"},
      {"colour = red\n", false, "f.conf:1: unknown setting 'colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // New for each row, so a port from an earlier row cannot make a later one pass.
    LinkDefaults found;
    std::string error;
    EXPECT_EQ(ParseConfigText(c.text, "f.conf", &found, &error), c.good);
    if (c.good) {
      EXPECT_EQ(found.port, c.says);
    } else {
      // With 0 as the position, rfind tests whether the error starts with the expected text; it
      // may go on after it.
      EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
  }
}

// Calls ApplyLinkDefaults directly with made-up sources, so neither the real environment nor a
// file plays a part.
TEST(LinkDefaultsPrecedence, CommandLineThenEnvironmentThenFile) {
  LinkDefaults env;
  // The same file settings serve every row: a host and a rate, but no port. A rate of 9600 in a
  // result therefore came from here.
  LinkDefaults file;
  file.host = "127.0.0.7";
  file.hostFrom = "f.conf:1";
  file.baud = "9600";
  file.baudFrom = "f.conf:2";
  // The field says has two uses: where ok is true it is the expected origin of the link, otherwise
  // a part of the error. The expected host, serial and baud count only where ok is true.
  struct Case {
    const char* name;
    CliCommand command;
    std::string cliHost, cliSerial;
    bool cliBaud;
    std::string envHost, envPort, envBaud;
    bool ok;
    std::string host, serial;
    int32_t baud;
    std::string says;
  };
  // A rate goes with a serial port: in the first row the file's 9600 is left aside because its
  // host wins, and 57600 stays. A source that loses is not checked either: with a host on the
  // command line, COM99 and 14400 pass unnoticed, while the same values are refused in the rows
  // where they would be used.
  const Case cases[] = {
      {"the file alone", CliCommand::kEnter, "", "", false, "", "", "", true, "127.0.0.7", "", 57600, "f.conf:1"},
      {"the environment's port hides the file's host", CliCommand::kEnter, "", "", false, "", "COM3", "", true, "",
       "COM3", 9600, "LORVANE_PORT"},
      {"the environment's rate beats the file's", CliCommand::kEnter, "", "", false, "", "COM3", "19200", true, "",
       "COM3", 19200, "LORVANE_PORT"},
      {"the command line's link beats both", CliCommand::kEnter, "", "/dev/ttyUSB1", false, "", "COM3", "", true, "",
       "/dev/ttyUSB1", 9600, ""},
      {"the command line's rate beats both", CliCommand::kEnter, "", "/dev/ttyUSB1", true, "", "", "19200", true, "",
       "/dev/ttyUSB1", 57600, ""},
      {"a host on the command line leaves the port alone", CliCommand::kRead, "127.1.1.1", "", false, "", "COM99",
       "14400", true, "127.1.1.1", "", 57600, ""},
      {"host and port in one source", CliCommand::kEnter, "", "", false, "127.0.0.9", "COM3", "", false, "", "", 0,
       "LORVANE_HOST and LORVANE_PORT both name a link"},
      {"a bad port names its variable", CliCommand::kEnter, "", "", false, "", "COM99", "", false, "", "", 0,
       "LORVANE_PORT: takes COM1 to COM50"},
      {"a bad rate names its variable", CliCommand::kEnter, "", "", false, "", "COM3", "14400", false, "", "", 0,
       "LORVANE_BAUD: must be 9600"},
      {"ports takes no link", CliCommand::kPorts, "", "", false, "", "COM3", "", true, "", "", 57600, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOptions o;
    o.command = c.command;
    o.host = c.cliHost;
    o.serial = c.cliSerial;
    // Sets the flag but no rate, so the 57600 expected in that row is the value CliOptions starts
    // with, left untouched by both sources.
    o.baudRateGiven = c.cliBaud;
    // The origin names are filled in even where the values are empty. An empty value must not
    // count as a source, or the first row would report LORVANE_HOST and not f.conf:1.
    LinkDefaults e = env;
    e.host = c.envHost;
    e.hostFrom = "LORVANE_HOST";
    e.port = c.envPort;
    e.portFrom = "LORVANE_PORT";
    e.baud = c.envBaud;
    e.baudFrom = "LORVANE_BAUD";
    DefaultsOrigin origin;
    std::string error;
    ASSERT_EQ(ApplyLinkDefaults(e, file, &o, &origin, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_TRUE(Has(error, c.says)) << error;
      // After a refusal the options are not looked at; the zeros and empty texts in those rows are
      // fillers.
      continue;
    }
    EXPECT_EQ(o.host, c.host);
    EXPECT_EQ(o.serial, c.serial);
    EXPECT_EQ(o.baudRate, c.baud);
    // Empty when the link came from the command line or when the command takes none.
    EXPECT_EQ(origin.link, c.says);
  }
}

// The tool as a user runs it: the settings file where XDG_CONFIG_HOME
// says, the variables on top, the command line on top of all.
TEST_F(CliMannersTest, DefaultsReachTheLinkInTheirOrder) {
  ScratchDir home;
  // The directory has to exist before the settings file is written into it.
  ASSERT_EQ(mkdir(home.Path("lorvane").c_str(), 0700), 0);
  const std::string conf = home.File("lorvane/lorvane.conf", "host = 127.0.0.1\n");
  // Declared after home, so it is destroyed first: the variable is put back before the directory
  // object goes.
  ScopedEnv config("XDG_CONFIG_HOME", home.Path().c_str());
  const uint16_t refused = loopback::UnusedPort();
  // Zero means that no port was found, and the runs below need one where the connect is refused.
  ASSERT_NE(refused, 0);
  const std::string port = std::to_string(refused);
  {
    // The file's host is tried: the connect is refused there.
    const CliResult r = RunCli({"-v", "--tcp-port", port, "enter"});
    EXPECT_EQ(r.code, kExitLinkFailed) << r.err;
    // The Chinese text reports that the connection failed, and it must be the whole of standard
    // output. Origins, as checked next, go to standard error.
    EXPECT_EQ(r.out, Lines({"连接天线失败"}));
    EXPECT_TRUE(Has(r.err, "link --host 127.0.0.1 (" + conf + ":1)")) << r.err;
  }
  {
    // The environment beats the file: its bad value is the one refused.
    ScopedEnv host("LORVANE_HOST", "no such host");
    const CliResult r = RunCli({"--tcp-port", port, "enter"});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_TRUE(Has(r.err, "LORVANE_HOST: 'no such host' is not a host name")) << r.err;
    // The command line beats the environment.
    const CliResult given = RunCli({"--host", "127.0.0.1", "--tcp-port", port, "enter"});
    // LORVANE_HOST still holds the bad value here. A failed link in place of a usage error shows
    // that an overridden variable is not even examined.
    EXPECT_EQ(given.code, kExitLinkFailed) << given.err;
  }
  {
    // The settings file still names a host, so reaching the serial port at all proves that a port
    // from the environment hides it.
    ScopedEnv serial("LORVANE_PORT", "/dev/lorvane-no-such-device");
    ScopedEnv rate("LORVANE_BAUD", "115200");
    const CliResult r = RunCli({"-v", "enter"});
    EXPECT_EQ(r.code, kExitLinkFailed);
    EXPECT_EQ(r.out, Lines({"打开串口失败"}));
    EXPECT_TRUE(Has(r.err, "link --port /dev/lorvane-no-such-device (LORVANE_PORT)")) << r.err;
    EXPECT_TRUE(Has(r.err, "rate 115200 (LORVANE_BAUD)")) << r.err;
    // --baud goes with a port from the environment too.
    EXPECT_EQ(RunCli({"--baud", "9600", "enter"}).code, kExitLinkFailed);
  }
  // Replaces the file at the same path, so conf still fits the message. The scoped variables above
  // have ended, which leaves the file as the source in question.
  home.File("lorvane/lorvane.conf", "speed = 9600\n");
  const CliResult broken = RunCli({"enter"});
  EXPECT_EQ(broken.code, kExitUsage);
  EXPECT_TRUE(Has(broken.err, conf + ":1: unknown setting 'speed'")) << broken.err;
  // Nothing that opens no link reads the file.
  EXPECT_EQ(RunCli({"ports"}).code, kExitOk);
}

TEST_F(CliMannersTest, EnglishMeaningsGoToStandardErrorOutsideAChineseLocale) {
  const uint16_t refused = loopback::UnusedPort();
  ASSERT_NE(refused, 0);
  const std::vector<std::string> args = {"--host", "127.0.0.1", "--tcp-port", std::to_string(refused), "enter"};
  // LC_ALL and LC_MESSAGES both outrank LANG. Left as the machine has them, they could decide
  // every row below.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  struct Case {
    const char* lang;
    bool english;
  };
  // The null row leaves LANG unset, which must count as a locale that is not Chinese.
  const Case cases[] = {{"en_GB.UTF-8", true}, {"C", true}, {nullptr, true}, {"zh_CN.UTF-8", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang == nullptr ? "unset" : c.lang);
    ScopedEnv lang("LANG", c.lang);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitLinkFailed);
    EXPECT_EQ(r.out, Lines({"连接天线失败"})) << "standard output keeps the text as it stands";
    // Compares instead of just expecting true, so the Chinese row fails if the note does appear.
    EXPECT_EQ(Has(r.err, "lorvane-iap: 连接天线失败: the TCP connect failed; check the address"), c.english) << r.err;
  }
  // LC_ALL decides before LANG.
  ScopedEnv lang("LANG", "zh_CN.UTF-8");
  // This object saw LC_ALL unset and returns it to that; the outer one, destroyed later, then
  // restores the value from before the test. The setting also lasts through the -q run, so there
  // it is -q that hides the note.
  ScopedEnv overriding("LC_ALL", "en_US.UTF-8");
  EXPECT_TRUE(Has(RunCli(args).err, "the TCP connect failed"));
  // -q leaves the notes out.
  EXPECT_FALSE(Has(RunCli({"-q", "--host", "127.0.0.1", "--tcp-port", std::to_string(refused), "enter"}).err,
                   "the TCP connect failed"));
}

// Ties the table to the manual page source: a new or reworded entry fails here until the page has
// the same words.
TEST(StatusMeanings, EveryChineseTextHasOneMeaningAndTheManualPageTellsIt) {
  std::ifstream page(LORVANE_SOURCE_DIR "/package/linux/lorvane-iap.h2m");
  ASSERT_TRUE(page.good());
  std::stringstream text;
  text << page.rdbuf();
  const std::string man = text.str();
  std::vector<std::string> seen;
  // A reference is needed, not a copy, because the address of m is compared below.
  for (const StatusMeaning& m : StatusMeanings()) {
    SCOPED_TRACE(m.text);
    const std::string t = m.text;
    bool chinese = false;
    // UTF-8 writes Chinese in bytes from 0x80 up. Without the cast a signed char would be negative
    // there and the test would not hit.
    for (const char ch : t) chinese = chinese || static_cast<unsigned char>(ch) >= 0x80;
    EXPECT_TRUE(chinese) << "an English text needs no meaning";
    for (const std::string& other : seen) EXPECT_NE(other, t) << "told twice";
    seen.push_back(t);
    // Compares addresses: the lookup must return this very entry and not another whose text it
    // also starts with, and the table must stay in one place between calls.
    EXPECT_EQ(MeaningOf(t), &m);
    // In the page: the text in bold, its meaning on the next line.
    const size_t at = man.find(".B " + t);
    // Has to end the test: with npos the next search would also give npos, adding 1 would wrap to
    // 0, and the start of the page would be compared.
    ASSERT_NE(at, std::string::npos) << "not in the manual page";
    const size_t line = man.find('\n', at) + 1;
    // Compares the length of the meaning alone, so the line in the page may go on after it.
    EXPECT_EQ(man.compare(line, std::strlen(m.meaning), m.meaning), 0) << man.substr(line, 80);
  }
  // A formatted text is known by its start.
  ASSERT_NE(MeaningOf("找不到文件 /tmp/a.bin，请重新选择"), nullptr);
  // A text that is English already has no entry, and the lookup answers with null.
  EXPECT_EQ(MeaningOf("Download Complete!"), nullptr);
}

}  // namespace
