// Readings of written English numbers: a plain number, an ordinal ("21st"),
// dollars, a percentage, a negative number or a range. Each reading is one
// string of hyphen-joined tokens, number groups of one or two digits kept as
// digits ("1-thousand-2-hundred-and-34", "19-84", "20-first").
#pragma once

#include "platform/CString.h"
#include "platform/StringArray.h"

enum NumberKind : unsigned {
    NUMBER_NONE = 0,
    NUMBER_CARDINAL = 1,
    NUMBER_ORDINAL = 2,
    NUMBER_CURRENCY = 3,
    NUMBER_PERCENTAGE = 4,
    NUMBER_NEGATIVE = 5,
    NUMBER_RANGE = 6
};

unsigned IsNumberOrOrdinal(CString token);

// Appends the readings of token to readings and returns how many it appended.
// Without includePlain the plain reading of the number itself is left out.
int GetAlternativePronunciationsForNumberAndOrdinal(CString token, CStringArray& readings, bool includePlain);
