#pragma once

#include <iosfwd>

// Tells on `err`, for every list bound to a file, what loading that file met: a file that
// exists but could not be read (the list starts empty and its file is never replaced), or
// how many addresses were left out past the capacity and how many lines held no address.
// The figures are notices that `quiet` leaves out. List `stdinList` (if any) was read from
// standard input.
void ReportListLoads(std::ostream& err, bool quiet, int stdinList);

// Before a save: a list cut at the capacity would be written without the addresses left
// out, and one that took no address from a file of lines would empty the file. Unless
// `allowTruncate`, says so on `err` and returns false.
bool MaySaveCutLists(std::ostream& err, bool allowTruncate);

// After a save: names each list file that was backed up before the save replaced it.
void ReportListBackups(std::ostream& err);
