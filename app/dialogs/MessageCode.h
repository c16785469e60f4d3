// A message with its code set apart: "File not found. ... (code 3)". The
// learner reads the sentence; the code, for whoever helps, stands after it.
#pragma once

#include <string>

#include "platform/CString.h"

inline CString WithCode(const CString& text, const CString& code) { return text + " (code " + code + ")"; }

inline CString WithCode(const CString& text, long long code) {
    return WithCode(text, CString(std::to_string(code).c_str()));
}
