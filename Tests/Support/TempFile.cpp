/*
 * Writes the bytes untranslated, replacing what the path held, with the process id before the
 * name, and deletes the file on destruction.
 */
#include "TempFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

TempFile::TempFile(const std::string& oName, const std::string& oBytes)
    : m_oPath(::testing::TempDir() + std::to_string(getpid()) + "_" + oName)
{
    std::ofstream oOut(m_oPath, std::ios::binary | std::ios::trunc);
    oOut << oBytes;
    EXPECT_TRUE(oOut.good()) << m_oPath;
}

TempFile::~TempFile()
{
    std::remove(m_oPath.c_str());
}
