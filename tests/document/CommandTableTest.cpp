/*
 * Holds the Windows resource script and the command tables in code to the same menu, toolbar, keys
 * and prompts. ResourceScript reads the id headers and then the script; a test takes out a block
 * by its header line, picks its lines apart with regular expressions and resolves names to ids
 * before it compares. The later tests leave the script aside and check the tables against each
 * other and against the expected context menus. Id 0 stands for a separator throughout.
 */
#include "GlobalState.h"
#include "TempDir.h"
#include "document/Commands.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ReadFileBytes;

namespace {

// The Windows resource script read as text, with its ids resolved through the id headers:
// enough of its grammar for the menu, the toolbar, the keys and the string table.
class ResourceScript
{
public:
    ResourceScript()
    {
        for (const char* header : {"/src/document/CommandIds.h", "/src/win32/resource.h"}) {
            std::istringstream in(ReadFileBytes(std::string(QV_SOURCE_DIR) + header));
            // Takes only plain decimal defines; a name defined in another way is not stored, and
            // Id() then gives -1 for it. The trailing \s* also accepts the carriage return that
            // getline leaves on a line ending in CRLF.
            const std::regex define(R"(^#define (\w+) (\d+)\s*$)");
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (std::regex_match(line, m, define))
                    m_ids[m[1]] = std::stoi(m[2]);
            }
        }
        std::istringstream in(ReadFileBytes(QV_SOURCE_DIR "/src/win32/Quorvantelix.rc"));
        for (std::string line; std::getline(in, line);) {
            // Block() compares whole lines, so a carriage return left here would keep headers,
            // BEGIN and END from matching.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_lines.push_back(line);
        }
    }

    // The id a name or a number stands for; -1 for an unknown name.
    int Id(const std::string& name) const
    {
        if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])))
            return std::stoi(name);
        const auto it = m_ids.find(name);
        return it == m_ids.end() ? -1 : it->second;
    }

    // The lines between BEGIN and END of the block whose header line is `header`.
    std::vector<std::string> Block(const std::string& header) const
    {
        std::vector<std::string> out;
        size_t k = 0;
        while (k < m_lines.size() && m_lines[k] != header)
            ++k;
        // True for a header that was not found (k is then the line count) as well as for one that
        // no BEGIN follows; both give an empty block.
        if (k + 1 >= m_lines.size() || m_lines[k + 1] != "BEGIN")
            return out;
        // Only an END without indentation closes the block, so an indented END of a popup inside a
        // menu does not cut it short.
        for (k += 2; k < m_lines.size() && m_lines[k] != "END"; ++k)
            out.push_back(m_lines[k]);
        return out;
    }

    // A quoted resource text as the program reads it: "\n" and "\t" stand for their bytes.
    static std::string Unquote(const std::string& quoted)
    {
        std::string out;
        for (size_t k = 0; k < quoted.size(); ++k) {
            if (quoted[k] == '\\' && k + 1 < quoted.size()) {
                const char next = quoted[++k];
                // Another escaped character stands for itself, so two backslashes give one. A lone
                // backslash at the very end takes the other branch and is kept.
                out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else {
                out += quoted[k];
            }
        }
        return out;
    }

private:
    std::map<std::string, int> m_ids;
    std::vector<std::string> m_lines;
};

std::string describe(std::span<const int> ids)
{
    std::string out;
    for (int id : ids)
        out += std::to_string(id) + " ";
    return out;
}

TEST(CommandTable, TheResourceScriptShowsTheTablesMenu)
{
    const ResourceScript rc;
    // The leading spaces tell a popup from an item below it: four against eight. The rc delimiter
    // is needed because the pattern itself holds a parenthesis followed by a quote, which would
    // end a plain raw string.
    const std::regex popup(R"rc(^    POPUP "(.*)"$)rc");
    const std::regex item(R"rc(^        MENUITEM "(.*)", (\w+)$)rc");
    struct Popup
    {
        std::string title;
        std::vector<std::pair<int, std::string>> items;
    };
    std::vector<Popup> popups;
    std::smatch m;
    // Items go to the popup opened last. A line of another shape is dropped here; if it was meant
    // as an item, the counts below differ.
    for (const std::string& line : rc.Block("IDR_MAINFRAME MENU")) {
        if (std::regex_match(line, m, popup))
            popups.push_back({m[1], {}});
        else if (std::regex_match(line, m, item) && !popups.empty())
            popups.back().items.emplace_back(rc.Id(m[2]), ResourceScript::Unquote(m[1]));
        else if (line == "        MENUITEM SEPARATOR" && !popups.empty())
            popups.back().items.emplace_back(0, "");
    }
    const auto menu = MainMenu();
    // Asserted, not just expected, because the loops index both sides with the same position.
    ASSERT_EQ(popups.size(), menu.size());
    for (size_t p = 0; p < menu.size(); ++p) {
        SCOPED_TRACE(menu[p].title);
        EXPECT_EQ(popups[p].title, menu[p].title);
        ASSERT_EQ(popups[p].items.size(), menu[p].items.size());
        for (size_t k = 0; k < menu[p].items.size(); ++k) {
            const int id = menu[p].items[k];
            SCOPED_TRACE(id);
            EXPECT_EQ(popups[p].items[k].first, id);
            if (id == 0)
                continue;
            const CommandRow* row = FindCommand(id);
            ASSERT_NE(row, nullptr);
            ASSERT_NE(row->menuText, nullptr);
            EXPECT_EQ(popups[p].items[k].second, row->menuText);
        }
    }
}

TEST(CommandTable, TheResourceScriptHasTheTablesToolbarKeysAndPrompts)
{
    const ResourceScript rc;
    std::vector<int> buttons;
    const std::regex button(R"(^    BUTTON (\w+)$)");
    std::smatch m;
    for (const std::string& line : rc.Block("IDR_MAINFRAME TOOLBAR 16, 15")) {
        if (std::regex_match(line, m, button))
            buttons.push_back(rc.Id(m[1]));
        else if (line == "    SEPARATOR")
            buttons.push_back(0);
    }
    const auto table = ToolBarButtons();
    EXPECT_EQ(describe(buttons), describe(table));

    // "C", ID_COPY_URL, VIRTKEY, CONTROL, NOINVERT
    const std::regex key(R"rc(^    ("(\w)"|VK_(\w+)), (\w+), VIRTKEY((, \w+)*)$)rc");
    // Keyed by what follows VK_ in the script. A key added there under another name needs an entry
    // here, or the count assertion below fails.
    const std::map<std::string, KeyName> named = {{"BACK", KeyName::Backspace},
                                                  {"DELETE", KeyName::Delete},
                                                  {"F6", KeyName::F6},
                                                  {"INSERT", KeyName::Insert}};
    const auto keys = Accelerators();
    const std::vector<std::string> lines = rc.Block("IDR_MAINFRAME ACCELERATORS");
    ASSERT_EQ(lines.size(), keys.size());
    // Lines and table entries are paired by position, so the order of the keys has to agree too.
    for (size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(lines[k]);
        ASSERT_TRUE(std::regex_match(lines[k], m, key));
        const Accelerator& a = keys[k];
        // Group 2 is the quoted character and takes part only in that form of the line; otherwise
        // group 3 holds the name after VK_.
        if (m[2].matched) {
            EXPECT_EQ(a.key, KeyName::Letter);
            EXPECT_EQ(std::string(1, a.letter), m[2].str());
        } else {
            ASSERT_EQ(named.count(m[3]), 1u);
            EXPECT_EQ(a.key, named.at(m[3]));
        }
        EXPECT_EQ(rc.Id(m[4]), a.id);
        // For the sample line above this is ", CONTROL, NOINVERT", so ctrl has to be set and shift
        // and alt clear. NOINVERT itself is not compared.
        const std::string flags = m[5];
        EXPECT_EQ(flags.find("CONTROL") != std::string::npos, a.ctrl);
        EXPECT_EQ(flags.find("SHIFT") != std::string::npos, a.shift);
        EXPECT_EQ(flags.find("ALT") != std::string::npos, a.alt);
    }

    std::map<int, std::string> strings;
    const std::regex entry(R"rc(^    (\w+) "(.*)"$)rc");
    for (const std::string& line : rc.Block("STRINGTABLE")) {
        if (std::regex_match(line, m, entry))
            strings[rc.Id(m[1])] = ResourceScript::Unquote(m[2]);
    }
    // Goes from the table to the script only: a string whose id has no command row is passed over.
    for (const CommandRow& row : CommandTable()) {
        SCOPED_TRACE(row.id);
        ASSERT_EQ(strings.count(row.id), 1u);
        EXPECT_EQ(strings[row.id], row.prompt);
    }
}

TEST(CommandTable, EveryCommandTheWindowsShowHasARow)
{
    std::set<int> shown;
    for (const MenuPopup& popup : MainMenu())
        shown.insert(popup.items.begin(), popup.items.end());
    for (int id : ToolBarButtons())
        shown.insert(id);
    for (const Accelerator& key : Accelerators())
        shown.insert(key.id);
    for (ContextTarget target :
         {ContextTarget::Entry, ContextTarget::Folder, ContextTarget::Nothing}) {
        for (const ContextItem& item : ContextMenu(target))
            shown.insert(item.id);
    }
    // Separators put 0 into the set, and 0 is no command to look up.
    shown.erase(0);
    for (int id : shown) {
        SCOPED_TRACE(id);
        EXPECT_NE(FindCommand(id), nullptr);
    }
    // A row's prompt is "prompt\ntooltip"; the status bar shows what stands before the line feed.
    for (const CommandRow& row : CommandTable()) {
        SCOPED_TRACE(row.id);
        EXPECT_NE(std::string(row.prompt).find('\n'), std::string::npos);
    }
}

TEST(CommandTable, ContextMenusFollowWhatThePointerIsOn)
{
    const struct
    {
        ContextTarget target;
        // The texts in menu order, joined by | with - for a separator.
        const char* texts;
    } rows[] = {
        {ContextTarget::Entry,
         "コピー|切り取り|URLの貼り付け|ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗｰに設定|-|チェック開始|-|"
         "NGを削除|SLOWを削除|速い順に並べる|保存|-|設定"},
        {ContextTarget::Folder,
         "先頭に貼り付け|-|チェック開始|-|NGを削除|SLOWを削除|速い順に並べる|保存|-|設定"},
        {ContextTarget::Nothing, "チェック開始|-|NGを削除|SLOWを削除|速い順に並べる|保存|-|設定"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.texts);
        std::string texts;
        for (const ContextItem& item : ContextMenu(row.target)) {
            texts += (texts.empty() ? "" : "|") + std::string(item.id ? item.text : "-");
            if (item.id == 0)
                continue;
            // The same command as the main menu's entry of that name.
            const CommandRow* command = FindCommand(item.id);
            ASSERT_NE(command, nullptr);
        }
        EXPECT_EQ(texts, row.texts);
    }
    // The folder menu words its paste entry in its own way, so the id is checked as well as the
    // text.
    const std::vector<ContextItem> folder = ContextMenu(ContextTarget::Folder);
    EXPECT_EQ(folder[0].id, ID_PASTE_URL);
}

} // namespace
