// `hdrmend check FILE... [--template T] [--json]`: reads each table and reports what its
// bytes say, as text or as one JSON document. Writes nothing.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct CheckRequest {
    std::vector<std::string> files;
    std::optional<std::string> template_path;
    bool json;
};

// 0 when every file is sound, 1 when damage was found in any, 2 when one could not be read.
int run_check(const CheckRequest& request, std::ostream& out, std::ostream& err);
