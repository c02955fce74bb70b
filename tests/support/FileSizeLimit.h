#pragma once

namespace testsupport {

// Limits the size of files this process writes, for a scope: a write past the limit fails
// as it would on a full disk, also for root. POSIX only.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long m_oldSoft;
    void (*m_oldHandler)(int);
};

} // namespace testsupport
