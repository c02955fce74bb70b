/*
 * Checks how the checker's command line is parsed and how its help text is laid out, without
 * starting the program. The parsing tests send their arguments through one helper that puts a
 * program name in front, then compare the options or the exact error text. The table tests keep
 * the arguments beside the expected message, so new wording in the parser has to be followed here.
 */
#include "cli/CheckOptions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Parsed
{
    bool ok;
    CheckOptions options;
    std::string error;
};

Parsed parse(std::vector<std::string> args)
{
    // The parser takes the first element as the program name, not as an argument; the first test
    // reads it back from options.program.
    args.insert(args.begin(), "quorvantelix-check");
    Parsed p;
    p.ok = ParseCheckOptions(args, p.options, p.error);
    return p;
}

} // namespace

TEST(CheckOptions, TheCommandLineIsReadAsItAlwaysWas)
{
    // A value is the next argument whatever it looks like, and the last of a repeated option
    // holds; switches may be written together; "-" and everything after "--" are lists.
    const Parsed p = parse({"--repeat", "2", "--repeat=3", "--timeout", "12.5", "-qV",
                            "--host-addr=10.0.0.1", "a.txt", "-", "--", "--save"});
    ASSERT_TRUE(p.ok) << p.error;
    // Both spellings are given, --repeat 2 and then --repeat=3, and the later one must win.
    EXPECT_EQ(p.options.repeat, 3);
    EXPECT_EQ(p.options.timeout, 12.5);
    EXPECT_TRUE(p.options.quiet);
    EXPECT_TRUE(p.options.version);
    // --save stands after --, so it must end up as the third list file and leave the switch off.
    EXPECT_FALSE(p.options.save);
    EXPECT_EQ(p.options.hostAddr, "10.0.0.1");
    EXPECT_EQ(p.options.listFiles, (std::vector<std::string>{"a.txt", "-", "--save"}));
    EXPECT_EQ(p.options.program, "quorvantelix-check");
}

TEST(CheckOptions, BadShapesAreNamedAsBefore)
{
    const struct
    {
        std::vector<std::string> args;
        const char* error;
    } rows[] = {
        {{"--frobnicate=1"}, "Unknown option 'frobnicate'."},
        {{"-qz"}, "Unknown option 'z'."},
        {{"--json=yes"}, "Unexpected value after '--json'."},
        {{"--port"}, "Missing value after '--port'."},
        // Taken as the value, as it always was, and judged as one.
        {{"--timeout", "--repeat"}, "--timeout: '--repeat' is not a number"},
        {{"--ng-percent", "-1"}, "--ng-percent: -1 is outside 0-100"},
        {{"--repeat="}, "--repeat: '' is not a whole number"},
    };
    for (const auto& row : rows) {
        // The first argument differs from row to row, so it is enough to tell which one failed.
        SCOPED_TRACE(row.args.front());
        const Parsed p = parse(row.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, row.error);
    }
}

TEST(CheckOptions, HelpKeepsItsLayout)
{
    const std::string help = CheckHelpText("qc");
    EXPECT_TRUE(help.starts_with("Usage: qc [options] [LISTFILE ...]\nChecks HTTP proxies"));
    // The names' column is as wide as the widest names and one more; the descriptions wrap
    // before column 80.
    EXPECT_NE(help.find("\n  -h, --help                                     Show this text.\n"),
              std::string::npos);
    // The longest names take 45 characters; with 2 before and 2 after them the descriptions start
    // at offset 49, and wrapped lines are indented to match.
    EXPECT_NE(help.find("\n  --protocol <http|connect|socks4a|socks5|auto>  How every proxy is "
                        "asked for\n                                                 the test "
                        "file:"),
              std::string::npos);
    EXPECT_NE(help.find("\nArguments:\n  LISTFILE      "), std::string::npos);
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        // On a last line without a newline end is npos; the count is then larger than what is
        // left, and substr stops at the end of the text.
        const std::string line = help.substr(start, end - start);
        // Only indented lines are held to the width; the usage line starts in the first column and
        // is exempt.
        if (line.starts_with("  ")) {
            EXPECT_LE(line.size(), 80u) << line;
        }
        start = end == std::string::npos ? help.size() : end + 1;
    }
}

TEST(CheckOptions, TlsGoesOnlyWhereItsProbesCanGo)
{
    const struct
    {
        std::vector<std::string> args;
        const char* error; // nullptr: accepted
    } rows[] = {
        {{"--tls", "--serve", "--tls-port", "8443", "--print", "intercepted"}, nullptr},
        {{"--tls", "--server-url", "www.example.com", "--protocol", "socks5"}, nullptr},
        {{"--tls-port", "8443"}, "--tls-port needs the built-in server (--serve)"},
        {{"--serve", "--tls-port", "80"}, "--tls-port: 80 is outside 1024-65535"},
        {{"--print", "intercepted"}, "--print intercepted needs --tls"},
        {{"--tls", "--protocol", "auto"}, "--protocol auto does not go with --tls"},
        {{"--tls", "--serve", "--anonymity"}, "--anonymity does not go with --tls"},
        {{"--tls", "--serve", "--exit"}, "--exit does not go with --tls"},
    };
    for (const auto& row : rows) {
        // Several rows begin with --tls, so the last argument is the better label.
        SCOPED_TRACE(row.args.back());
        const Parsed p = parse(row.args);
        if (row.error == nullptr) {
            EXPECT_TRUE(p.ok) << p.error;
            // Both accepted rows contain --tls; an accepted row without it would fail here.
            EXPECT_TRUE(p.options.tls);
        } else {
            EXPECT_FALSE(p.ok);
            EXPECT_EQ(p.error, row.error);
        }
    }
}
