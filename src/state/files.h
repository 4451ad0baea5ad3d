// Names and directories of the program's files.  Directory fields end with
// '/', which their length counts.  Text fields hold the text without
// trailing blanks; the LEN_ fields are kept in step by every writer because
// the callers cut names to them.
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

struct FILECOM_t {
    std::string SYSTEM_DIR;   // 255 characters: program directory (profile, install log, save file)
    int32_t LEN_SYSTEM_DIR = 0;
    std::string ROOT_NAME;    // 255 characters: experiment root name (file is ROOT_NAME + ".mat")
    int32_t LEN_ROOT_NAME = 0;
    std::string WORKING_DIR;  // 255 characters: experiment directory
    int32_t LEN_WORKING_DIR = 0;
    std::string DATA_NAME;    // 255 characters: reflection data file name, without directory, ends ".rfl"
    int32_t LEN_DATA_NAME = 0;
    std::string DATA_DIR;     // 255 characters: its directory
    int32_t LEN_DATA_DIR = 0;
    int32_t DATAFILE_OPEN = 0;  // 1 while a reflection data file is chosen
    std::string LISTNAME;     // 255 characters: reflection list file name (its chooser keeps the length)
    std::string LIST_DIR;     // 255 characters: its directory
    int32_t LEN_LIST_DIR = 0;
    int32_t MATFILE_OPEN = 0;   // 1 while an experiment file is current
};
extern FILECOM_t FILECOM;

}  // namespace kelvor
