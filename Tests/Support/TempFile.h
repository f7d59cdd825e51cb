/*
 * A file with the given bytes in the test's temporary folder, removed with
 * the object; its name is unique to the process, since the test cases of one
 * folder run as processes side by side.
 */
#ifndef TEMP_FILE_H
#define TEMP_FILE_H

#include <string>

class TempFile
{
public:
    TempFile(const std::string& oName, const std::string& oBytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_oPath; }

private:
    std::string m_oPath;
};

#endif /* TEMP_FILE_H */
