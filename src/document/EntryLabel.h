#pragma once

#include "platform/Text.h"
#include "proxylist/ProxyList.h"

#include <string>
#include <vector>

// What the tree shows for an entry: "[figure] host:port", with a scheme other than HTTP and
// the user in front of the address ("socks5://alice@host:port"), never the password. The
// figure is the program's own text (UTF-8), the address the bytes of a list file; each
// window joins the two in its own characters.
struct EntryLabel
{
    std::string figure;
    platform::CodePageText address;
};

// The verdict's figure: the average for OK and SLOW, the success rate for NG, and what an
// unchecked or checking entry is.
std::string FigureText(const EntryFigures& figures);
EntryLabel LabelOf(const CProxyList& list, int nIndex, const EntryFigures& figures);

// An entry as either tree shows it: its position, the status that picks its picture, its label
// and the item data that names it, all from one consistent copy of its figures (a run may be
// writing them).
struct TreeEntry
{
    int index;
    int status;
    EntryLabel label;
    long hint;
};
TreeEntry TreeEntryOf(const CProxyList& list, int nList, int nIndex);
// Every entry of list nList, in the list's order: what its folder holds.
std::vector<TreeEntry> TreeEntries(const CProxyList& list, int nList);

// The tree control keeps at most this many characters of an item's text.
inline constexpr std::size_t kItemTextMax = 255;
