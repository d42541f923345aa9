// Test support for runs of the real binary: a fresh folder for the files a run opens,
// removed afterwards, and dBASE III files written into it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/dbase_files.h"

struct ScratchFolder {
    std::string path;
};

inline ScratchFolder make_scratch_folder() {
    char pattern[] = "/tmp/hdrmend_e2e_XXXXXX";
    const char* made = mkdtemp(pattern);
    return {made != nullptr ? made : ""};
}

inline void remove_scratch_folder(const ScratchFolder& folder) {
    if (!folder.path.empty()) std::filesystem::remove_all(folder.path);
}

inline void write_file(const ScratchFolder& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder.path + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const ScratchFolder& folder, const std::string& name) {
    std::ifstream in(folder.path + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sound new-structure file NEW.DBF and a damaged OLD.DBF of the same two fields.
inline void write_repairable_pair(const ScratchFolder& folder,
                                  const std::string& damaged_name = "OLD.DBF") {
    write_file(folder, "NEW.DBF", dbase_file(2, 97, 0));
    write_file(folder, damaged_name, damaged(dbase_file(2, 97, 3), Bytes(12, 0)));
}
