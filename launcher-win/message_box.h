// Zomet's message boxes: no owner window, style MB_OK (a single OK button, no icon). USER32 is
// loaded only here, when a box is to be shown, so that a run that shows none never pays for its
// start-up; the program does not import it.
#pragma once

// Shows `text` under `title` (none: the system's default title) and returns when the user has
// closed the box. Returns MessageBoxA's answer, or 0 when USER32 or its MessageBoxA cannot be
// had, in which case nothing is shown.
int ShowMessageBox(const char* text, const char* title);
