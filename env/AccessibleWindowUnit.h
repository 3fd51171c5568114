#pragma once

// How the program's top-level windows reach assistive technology. Qt presents a top-level
// window built on a plain widget as a "filler", which screen readers do not announce; these
// windows are presented instead as frames (dialogs when their window type is a dialog), named by
// their captions.
namespace AccessibleWindows {

// Takes effect for every window asked about afterwards; calling it again does nothing.
void Install();

} // namespace AccessibleWindows
