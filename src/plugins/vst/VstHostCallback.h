#pragma once
// Pieces of HostCallback (declared with the component) that are worth reaching alone: the can-do
// table, and the requests that make Qt objects (the file selector and the plug-in's own windows).
//
// Threading: CanDoAnswer and FileSelectorFilter on any thread. OpenFileSelector,
// CloseFileSelector, OpenHostWindow and SizeEditorWindow act only on the UI
// thread; called on another thread they refuse (answer 0) and touch nothing.

#include "plugins/vst/VstDefinitions.h"

#include <string>

namespace orvanta::vst {

class TVstHost;
class TVstPlugIn;

// 1 for a word the host can do, 0 for every other text (compared in its first 255 characters,
// letter case included).
VstIntPtr CanDoAnswer(const char* question);

// The dialog filter of a file selector record: "name (*.ext)|*.ext|" for each file type.
std::string FileSelectorFilter(const VstFileSelect& select);

// audioMasterOpenFileSelector: 1 when handled, 0 when refused.
VstIntPtr OpenFileSelector(TVstHost& host, VstFileSelect* select);
// audioMasterCloseFileSelector.
void CloseFileSelector(TVstHost& host, VstFileSelect* select);
// audioMasterOpenWindow: a hidden window owned by the host.
void OpenHostWindow(TVstHost& host, const VstWindow* window);
// audioMasterSizeWindow: 1 when the window holding the plug-in's editor took the size.
VstIntPtr SizeEditorWindow(TVstPlugIn& item, int width, int height);

} // namespace orvanta::vst
