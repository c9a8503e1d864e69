// Where the tests find their data and the programs under test.
#pragma once

#include <string>

std::string test_DataPath(const std::string& name);   // a file under tests/data/
std::string test_TempDir();                            // a fresh empty folder for this test
std::string test_ProcessDir();                         // the folder of this test process (made once)
inline const char* test_ZmxplayBin() { return ZMXPLAY_BIN; }
inline const char* test_ZmxBin() { return ZMX_BIN; }
