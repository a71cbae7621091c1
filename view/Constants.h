#ifndef _VIMB_CONSTANTS_H
#define _VIMB_CONSTANTS_H

// Names shared by the application, its windows and their views.

#include "FileCollector.h"
#include "SupportDefs.h"

// Commands the view accepts from any sender.
inline constexpr uint32 NEXT_IMAGE = 'imge';
inline constexpr uint32 PREVIOUS_IMAGE = 'imgf';
inline constexpr uint32 LAST_IMAGE = 'imgg';
inline constexpr uint32 NEXT_DIRECTORY = 'imgi';
inline constexpr uint32 PREVIOUS_DIRECTORY = 'imgj';
inline constexpr uint32 PARENT_DIRECTORY = 'imgk';
inline constexpr uint32 CHILD_DIRECTORY = 'imgl';

// Display modes; the mode is held as the code of the command that selects it.
inline constexpr uint32 ORIGINAL_SIZE = 'mode';
inline constexpr uint32 SCALE = 'modf';

inline constexpr uint32 HELP = 'help';
// Handled by the window, not the view.
inline constexpr uint32 FULL_SCREEN = 'full';

// The pop-up menu and its labels. "Mode" and "Sort By" are also the keys by which the
// submenus are found, so no other item may carry them.
inline constexpr char kPopUpMenu[] = "PopUpMenu";
inline constexpr char kMode[] = "Mode";
inline constexpr char kOriginalSize[] = "Original Size";
inline constexpr char kScale[] = "Scale";
inline constexpr char kSortBy[] = "Sort By";
inline constexpr char kName[] = "Name";
inline constexpr char kSize[] = "Size";
inline constexpr char kCreationTime[] = "Creation Time";
inline constexpr char kModificationTime[] = "Modification Time";
inline constexpr char kAccessTime[] = "Access Time";
inline constexpr char kHelp[] = "Help";
inline constexpr char kQuit[] = "Quit";

// The settings file and its keys.
inline constexpr char kSettingDir[] = "dorvakin";
inline constexpr char kSettingFile[] = "Vimb";
inline constexpr char kPosition[] = "position";
inline constexpr char kNormalPosition[] = "normal_position";
inline constexpr char kPath[] = "path";
inline constexpr char kModeSetting[] = "mode";
inline constexpr char kSortSetting[] = "sort";

#endif
