// Test helper: a zip archive made in memory (libzip), for bundle tests and the
// bundle's fuzz target. Header-only so the fuzz target can use it alone.
#pragma once

#include <zip.h>

#include <map>
#include <string>

namespace testsupport {

// The bytes of an archive holding the entries (name -> bytes); empty on failure.
inline std::string ZipArchive(const std::map<std::string, std::string>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return std::string();
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(buffer);
        zip_source_free(buffer);
        return std::string();
    }
    for (const auto& [name, bytes] : entries) {
        zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!data || zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE) < 0) zip_source_free(data);
    }
    std::string out;
    if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
        char chunk[4096];
        for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
            out.append(chunk, static_cast<size_t>(n));
        zip_source_close(buffer);
    } else {
        zip_discard(archive);
    }
    zip_source_free(buffer);
    return out;
}

}  // namespace testsupport
