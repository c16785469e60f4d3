/*
 * Builds a zip archive through libzip, which collects the entries and writes the file on closing.
 * Create must succeed before Add or Close, and m_archive is non-null only while an archive is
 * open. Failures leave their reason in m_error, which a later success does not clear.
 */
#include "platform/ZipWriter.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace platform {

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter() { Discard(); }

bool ZipWriter::Fail(const std::string& what) {
    m_error = what;
    if (m_archive) m_error += std::string(": ") + zip_strerror(m_archive);
    return false;
}

bool ZipWriter::Create(const std::string& path, const std::string& password) {
    Discard();
    int code = 0;
    m_archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_archive) {
        // There is no handle to ask here, so the text is made from the code instead of through
        // Fail.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        m_error = "cannot create the archive " + path + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return false;
    }
    m_password = password;
    return true;
}

bool ZipWriter::Add(const std::string& name, std::string_view bytes) {
    if (!m_archive) return Fail("no archive is open");
    // libzip reads the source when the archive is written, so it gets its own copy.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!copy) return Fail("out of memory for " + name);
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    // The final 1 makes the source free copy, so it is freed by hand only when no source was made.
    zip_source_t* source = zip_source_buffer(m_archive, copy, bytes.size(), 1);
    if (!source) {
        std::free(copy);
        return Fail("cannot take the bytes of " + name);
    }
    // An entry of the same name is replaced. The archive takes over the source only on success.
    const zip_int64_t index = zip_file_add(m_archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return Fail("cannot add " + name);
    }
    if (!m_password.empty() &&
        zip_file_set_encryption(m_archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, m_password.c_str()) != 0)
        return Fail("cannot encrypt " + name);
    return true;
}

bool ZipWriter::Close() {
    if (!m_archive) return Fail("no archive is open");
    if (zip_close(m_archive) != 0) {
        // A failed zip_close keeps the handle, and Fail must read its error before Discard
        // releases it.
        const bool failed = Fail("cannot write the archive");
        Discard();
        return failed;
    }
    // The successful zip_close has already freed the handle.
    m_archive = nullptr;
    return true;
}

void ZipWriter::Discard() {
    if (m_archive) zip_discard(m_archive);
    m_archive = nullptr;
}

}  // namespace platform
