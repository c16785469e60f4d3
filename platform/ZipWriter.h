// Writing a zip archive (libzip). Entries are added from memory under the
// names given; the archive file appears (an existing one replaced) only when
// Close succeeds. With a password, every entry is encrypted with the
// traditional PKWARE method, which common unzip tools read.
//
// One thread per object. Errors are false with the reason in Error().
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace platform {

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();  // discards an archive that was not closed
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a new archive at path; password empty: no encryption.
    bool Create(const std::string& path, const std::string& password);
    // Adds an entry with the bytes, default compression.
    bool Add(const std::string& name, std::string_view bytes);
    // Writes the archive file.
    bool Close();
    // Drops the archive without writing anything.
    void Discard();

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what);

    zip* m_archive = nullptr;
    std::string m_password;
    std::string m_error;
};

}  // namespace platform
