/*
 * Checks that one number can name either a list entry or a folder, and that reading it back tells
 * them apart: entries count up from 0, folders down from -1.
 */
#include "document/View.h"

#include <gtest/gtest.h>

namespace {

TEST(Hint, EntriesAndFoldersAreEncodedAndReadBack)
{
    // The list sits above the low 16 bits: list 2, entry 5 gives 2 * 65536 + 5 = 131077.
    const struct
    {
        int list, entry;
        long hint;
    } entries[] = {{0, 0, 0}, {0, 99, 99}, {2, 5, 131077}, {3, 99, 196707}};
    for (const auto& row : entries) {
        SCOPED_TRACE(row.hint);
        EXPECT_EQ(EntryHint(row.list, row.entry), row.hint);
        const HintEntry back = DecodeHint(row.hint);
        EXPECT_EQ(back.nList, row.list);
        EXPECT_EQ(back.nIndex, row.entry);
        EXPECT_EQ(HintFolder(row.hint), -1);
    }
    // The extra 1 keeps folder 0 apart from list 0's first entry, whose hint is 0.
    for (int list = 0; list < NUM_LISTS; ++list) {
        SCOPED_TRACE(list);
        EXPECT_EQ(FolderHint(list), -(list + 1));
        EXPECT_EQ(HintFolder(FolderHint(list)), list);
        EXPECT_LT(DecodeHint(FolderHint(list)).nList, 0);
    }
    // Neither a folder nor an entry: the refresh hint and "no selection".
    for (long other : {HINT_REFRESH, -5L, -1L - 65536}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(HintFolder(other), -1);
        EXPECT_LT(DecodeHint(other).nList, 0);
    }
    EXPECT_EQ(HintFolder(-1), 0);
}

} // namespace
