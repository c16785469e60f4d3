// What the opener hands a result dialog (overall, pronunciation, pitch, timing, intensity): where
// the skinned dialog shows (ResultDialogPlace) and what a scrolling result list shows
// (ResultListSource). Everything pointed at is the opener's and outlives the dialog.
#pragma once

#include "platform/gui/Bitmap.h"

class CLanguageOption;
class CUtteranceAlignment;
class wxWindow;

struct ResultDialogPlace {
    HBITMAP bitmap = nullptr;   // the skin image that is the dialog's background
    int width = 0;              // of the skin image, in pixels
    int height = 0;
    bool canMove = true;        // dragging the background moves the dialog
    void* userData = nullptr;   // the dialog host (IDialogHost: its skin gives the close button)
    bool centre = false;        // centred; else at (x, y) on the screen
    int x = 0;
    int y = 0;
    wxWindow* parent = nullptr;
};

struct ResultListSource {
    const CUtteranceAlignment* alignment = nullptr;  // the learner's display alignment with its grades
    const int* score = nullptr;                      // the dimension's sentence grade, read while painting
    platform::Bitmap* workRaster = nullptr;          // the opener's raster the rows are drawn into
    int l2Type = 0;                                  // the teacher recording's language and sub-language
    int subL2Type = 0;
    CLanguageOption* languageOption = nullptr;       // fonts and display formats
    int sampleRate = 0;                              // stored; changes nothing
};
