// shellmsg.h: the message numbers of the shell.
//
// The labels, titles, help texts and errors of the shell's menus, forms,
// action and option screens are texts of the message database
// (data/messages/shell.txt), named here by number. A few words of the
// frame stay where they are drawn: the Accept and Cancel buttons, the help
// key on the menu bar, the directory view's title and count, and the
// viewer's error prefix.
// A help text of a form or a window kind is also the name of its topic in
// the F1 help file.
#pragma once
#include "support/msgdef.h"

// The check that the database is the shell's, the title and the product text.
inline constexpr MsgDef SH_MARKER{6401, ""};
// The second field of each entry is the format of the arguments its text is given. In the tests,
// each "s" entry shown on screen is filled with one string, such as a file name, a pattern or an
// action's word; a text and its format have to agree in count and order.
inline constexpr MsgDef SH_TITLE{6402, "sss"};
inline constexpr MsgDef SH_PRODUCT_TEXT{6695, ""};

// The help files by name: the Help menu's five, error help, F1 help.
inline constexpr MsgDef SH_HELP_FILE_1{6403, ""};
inline constexpr MsgDef SH_HELP_FILE_2{6404, ""};
inline constexpr MsgDef SH_HELP_FILE_3{6405, ""};
inline constexpr MsgDef SH_HELP_FILE_4{6406, ""};
inline constexpr MsgDef SH_HELP_FILE_5{6407, ""};
inline constexpr MsgDef SH_ERROR_HELP_FILE{6409, ""};
inline constexpr MsgDef SH_F1_HELP_FILE{6411, ""};

// Questions and notes.
inline constexpr MsgDef SH_PROMPT{6415, "ss"};
inline constexpr MsgDef SH_ALL_FILES{6419, ""};
inline constexpr MsgDef SH_ASK_QUIT{6420, "s"};
inline constexpr MsgDef SH_ASK_SAVE_MENU{6422, ""};
// Filled with the output's name, it reads "p16l8.kvl exists.  Overwrite it?" in the tests.
// Answering No runs no vector and leaves the old file as it was.
inline constexpr MsgDef SH_ASK_OVERWRITE{6423, "s"};
// Filled with the pattern after the default extension is added: typing zz* in the compile dialog
// shows "No file matches zz*.kvl". The focus stays on the field.
inline constexpr MsgDef SH_NO_MATCH{6424, "s"};
inline constexpr MsgDef SH_NO_FILES{6465, ""};
inline constexpr MsgDef SH_ASK_PRINT{6720, ""};
// Asked after the disk error box of a failed change of directory, for a missing directory or for a
// name that is a plain file. Yes returns to the name field, and the current directory stays as it
// was.
inline constexpr MsgDef SH_ASK_CHDIR_AGAIN{6722, ""};
inline constexpr MsgDef SH_PRINTING{6730, ""};
inline constexpr MsgDef SH_PRINT_CHECK{6740, ""};
inline constexpr MsgDef SH_NO_DIR_MATCH{6741, "s"};

// Dialog titles and fixed texts.
inline constexpr MsgDef SH_T_COMP_OPTS{6497, ""};
inline constexpr MsgDef SH_T_SIM_OPTS{6498, ""};
inline constexpr MsgDef SH_T_WAVE{6499, ""};
inline constexpr MsgDef SH_T_EDIT{6500, ""};
inline constexpr MsgDef SH_T_PROMPT{6501, ""};
inline constexpr MsgDef SH_T_OPTIONS{6502, ""};
inline constexpr MsgDef SH_T_CONVERT{6504, ""};
// In the tests' database this reads "Compile and Simulate". A form with a title starts its rows at
// 3; a form built with an empty MsgDef has no title and starts at 1.
inline constexpr MsgDef SH_T_COMPILE{6505, ""};
inline constexpr MsgDef SH_T_DISASM{6506, ""};
inline constexpr MsgDef SH_T_PROGRAMMER{6507, ""};
inline constexpr MsgDef SH_T_DIRLIST{6508, ""};
inline constexpr MsgDef SH_T_VIEWFILE{6509, ""};
inline constexpr MsgDef SH_T_TRANSLATE{6510, ""};
inline constexpr MsgDef SH_T_CHDIR{6770, ""};
inline constexpr MsgDef SH_WAVE_TEXT{6512, ""};
inline constexpr MsgDef SH_PROG_TEXT_1{6485, ""};
inline constexpr MsgDef SH_PROG_TEXT_2{6486, ""};

// Field labels.
inline constexpr MsgDef SH_L_PATTERN{6481, ""};
inline constexpr MsgDef SH_L_SETTING{6490, ""};
// Five characters in the tests. The edit area starts two columns after the label and ends four
// short of the form's edge, so a longer label narrows the field: in a 56-wide form it runs from
// column 9 to 52.
inline constexpr MsgDef SH_L_FILE{6513, ""};
inline constexpr MsgDef SH_L_MODE{6514, ""};
inline constexpr MsgDef SH_L_INPUT{6515, ""};
inline constexpr MsgDef SH_L_OUTPUT{6516, ""};
inline constexpr MsgDef SH_L_TARGET{6517, ""};
inline constexpr MsgDef SH_L_PART{6518, ""};
inline constexpr MsgDef SH_L_PACKAGE{6519, ""};
inline constexpr MsgDef SH_L_ERRFILE{6520, ""};
inline constexpr MsgDef SH_L_RPTFILE{6521, ""};
inline constexpr MsgDef SH_L_CMDSHELL{6522, ""};
inline constexpr MsgDef SH_L_DEVPROG{6523, ""};
inline constexpr MsgDef SH_L_EDITOR{6524, ""};
inline constexpr MsgDef SH_L_HOTKEYS{6525, ""};
inline constexpr MsgDef SH_L_PRINTER{6526, ""};
inline constexpr MsgDef SH_L_DIRECTORY{6527, ""};
inline constexpr MsgDef SH_L_COMMAND{6528, ""};
inline constexpr MsgDef SH_L_PROMPT_DIR{6529, ""};
inline constexpr MsgDef SH_L_HISTORY{6532, ""};
inline constexpr MsgDef SH_L_VIEW_AS{6533, ""};
inline constexpr MsgDef SH_L_PRINT_AS{6535, ""};
inline constexpr MsgDef SH_L_PAGE_LEN{6537, ""};
inline constexpr MsgDef SH_L_EDIT_CMD{6539, ""};
inline constexpr MsgDef SH_L_EDIT_FILE{6540, ""};
inline constexpr MsgDef SH_L_ASYNC{6542, ""};
inline constexpr MsgDef SH_L_THRESHOLD{6543, ""};
inline constexpr MsgDef SH_L_KVLEXT{6544, ""};
inline constexpr MsgDef SH_L_EXPAND{6545, ""};
inline constexpr MsgDef SH_L_MINIMIZE{6546, ""};
inline constexpr MsgDef SH_L_DEMORGAN{6547, ""};
inline constexpr MsgDef SH_L_NAME{6760, ""};

// Lists cut at "@@".
inline constexpr MsgDef SH_MODE_LIST{6550, ""};
// split_at cuts these texts at each "@@" and keeps an empty piece between doubled marks, so
// "a@@b@@@@c" gives a, b, an empty piece and c. It stops at its limit: with 2, "a@@b@@c" gives
// only a and b.
inline constexpr MsgDef SH_FITMODE_LIST{6554, ""};

// Help texts of the forms: the names of their F1 topics.
inline constexpr MsgDef SH_H_TRANSLATE{6569, ""};
inline constexpr MsgDef SH_H_PROMPT{6575, ""};
inline constexpr MsgDef SH_H_MENU_EDITOR{6576, ""};
inline constexpr MsgDef SH_H_DIRLIST{6577, ""};
inline constexpr MsgDef SH_H_CHDIR{6578, ""};
inline constexpr MsgDef SH_H_PROGRAMMER{6579, ""};
inline constexpr MsgDef SH_H_EDIT{6580, ""};
inline constexpr MsgDef SH_H_WAVE{6581, ""};
inline constexpr MsgDef SH_H_USER{6582, ""};
inline constexpr MsgDef SH_H_OPTIONS{6583, ""};
inline constexpr MsgDef SH_H_CONVERT{6584, ""};
// Gives the same text as SH_T_COMPILE, "Compile and Simulate". build_form stores it as the form's
// help, which names the form's F1 topic, so renaming it moves the form to another topic.
inline constexpr MsgDef SH_H_COMPILE{6585, ""};
inline constexpr MsgDef SH_H_DISASM{6586, ""};
inline constexpr MsgDef SH_H_SIM_FIELDS{6588, ""};
inline constexpr MsgDef SH_H_VIEWFILE{6589, ""};
inline constexpr MsgDef SH_H_COMP_OPTS{6590, ""};

// The help topics of the window kinds.
inline constexpr MsgDef SH_HT_VIEWER{6701, ""};
inline constexpr MsgDef SH_HT_PICK_LIST{6702, ""};
inline constexpr MsgDef SH_HT_MESSAGE_BOX{6703, ""};
inline constexpr MsgDef SH_HT_QUESTION{6704, ""};
inline constexpr MsgDef SH_HT_MENUS{6705, ""};

// The user-command menu.
inline constexpr MsgDef SH_USER_DESC{6610, ""};
inline constexpr MsgDef SH_M_TYPED{6611, ""};
inline constexpr MsgDef SH_M_TYPED_H{6612, ""};
inline constexpr MsgDef SH_M_MENU_EDIT{6613, ""};
inline constexpr MsgDef SH_M_MENU_EDIT_H{6614, ""};

// The main menu and its submenus: labels and help lines.
inline constexpr MsgDef SH_M_EDIT{6620, ""};
// Each label's help line has the next number. The tests read 6620 through 6635 twice, more texts
// than the text cache holds, and every one is still found after being evicted.
inline constexpr MsgDef SH_M_EDIT_H{6621, ""};
inline constexpr MsgDef SH_M_COMPILE{6622, ""};
inline constexpr MsgDef SH_M_COMPILE_H{6623, ""};
inline constexpr MsgDef SH_M_VIEW{6624, ""};
inline constexpr MsgDef SH_M_VIEW_H{6625, ""};
inline constexpr MsgDef SH_M_PROGRAM{6626, ""};
inline constexpr MsgDef SH_M_PROGRAM_H{6627, ""};
inline constexpr MsgDef SH_M_USER{6628, ""};
inline constexpr MsgDef SH_M_USER_H{6629, ""};
inline constexpr MsgDef SH_M_UTILS{6630, ""};
inline constexpr MsgDef SH_M_UTILS_H{6631, ""};
inline constexpr MsgDef SH_M_HELP{6632, ""};
inline constexpr MsgDef SH_M_HELP_H{6633, ""};
inline constexpr MsgDef SH_M_QUIT{6634, ""};
inline constexpr MsgDef SH_M_QUIT_H{6635, ""};
inline constexpr MsgDef SH_M_DISASM{6640, ""};
inline constexpr MsgDef SH_M_DISASM_H{6641, ""};
inline constexpr MsgDef SH_M_CONVERT{6642, ""};
inline constexpr MsgDef SH_M_CONVERT_H{6643, ""};
inline constexpr MsgDef SH_M_DIRLIST{6644, ""};
inline constexpr MsgDef SH_M_DIRLIST_H{6645, ""};
inline constexpr MsgDef SH_M_CHDIR{6646, ""};
inline constexpr MsgDef SH_M_CHDIR_H{6647, ""};
inline constexpr MsgDef SH_M_CMDSHELL{6648, ""};
inline constexpr MsgDef SH_M_CMDSHELL_H{6649, ""};
inline constexpr MsgDef SH_M_OPTIONS{6650, ""};
inline constexpr MsgDef SH_M_OPTIONS_H{6651, ""};
inline constexpr MsgDef SH_M_TRANSLATE{6652, ""};
inline constexpr MsgDef SH_M_TRANSLATE_H{6653, ""};
inline constexpr MsgDef SH_M_V_KVL{6660, ""};
inline constexpr MsgDef SH_M_V_KVL_H{6661, ""};
inline constexpr MsgDef SH_M_V_ERR{6662, ""};
inline constexpr MsgDef SH_M_V_ERR_H{6663, ""};
inline constexpr MsgDef SH_M_V_RPT{6664, ""};
inline constexpr MsgDef SH_M_V_RPT_H{6665, ""};
inline constexpr MsgDef SH_M_V_WAVE{6666, ""};
inline constexpr MsgDef SH_M_V_WAVE_H{6667, ""};
inline constexpr MsgDef SH_M_V_ANY{6668, ""};
inline constexpr MsgDef SH_M_V_ANY_H{6669, ""};
inline constexpr MsgDef SH_M_HELP_1{6680, ""};
inline constexpr MsgDef SH_M_HELP_1_H{6681, ""};
inline constexpr MsgDef SH_M_HELP_2{6682, ""};
inline constexpr MsgDef SH_M_HELP_2_H{6683, ""};
inline constexpr MsgDef SH_M_HELP_3{6684, ""};
inline constexpr MsgDef SH_M_HELP_3_H{6685, ""};
// The numbering skips 6686 and 6687 between the third and fourth Help menu items.
inline constexpr MsgDef SH_M_HELP_4{6688, ""};
inline constexpr MsgDef SH_M_HELP_4_H{6689, ""};
inline constexpr MsgDef SH_M_HELP_5{6690, ""};
inline constexpr MsgDef SH_M_HELP_5_H{6691, ""};

// Buttons, toggle texts and fixed texts of the dialogs.
inline constexpr MsgDef SH_B_COMP_OPTS{6425, ""};
inline constexpr MsgDef SH_B_SIM_OPTS{6426, ""};
inline constexpr MsgDef SH_B_PRINT_WAVE{6427, ""};
inline constexpr MsgDef SH_B_SAVE_VIEW{6428, ""};
inline constexpr MsgDef SH_B_CHANGE_EDITOR{6429, ""};
inline constexpr MsgDef SH_B_CHANGE_DEVPROG{6430, ""};
inline constexpr MsgDef SH_B_SAVE_SIM{6431, ""};
inline constexpr MsgDef SH_B_SAVE_COMP{6432, ""};
// Built into the button label "  Save Options  ", 16 columns wide. With the -1 column, the button
// is centred: (56 - 16) / 2 = 20 in a 56-wide form.
inline constexpr MsgDef SH_B_SAVE_OPTIONS{6433, ""};
inline constexpr MsgDef SH_V_STATE_TABLE{6434, ""};
inline constexpr MsgDef SH_V_GRAPHICS{6435, ""};
inline constexpr MsgDef SH_V_EXTENDED{6436, ""};
inline constexpr MsgDef SH_V_PLAIN{6437, ""};
// A toggle's edit area is as wide as the longer of its two texts: "Yes" and "No" give 3. If either
// text is missing from the database, build_form builds no form.
inline constexpr MsgDef SH_V_YES{6438, ""};
inline constexpr MsgDef SH_V_NO{6439, ""};
inline constexpr MsgDef SH_V_ON{6440, ""};
inline constexpr MsgDef SH_V_OFF{6441, ""};
inline constexpr MsgDef SH_F_COMPILE{6442, ""};
inline constexpr MsgDef SH_F_DOCUMENTATION{6443, ""};
// Reads "Fitter Options:" in the tests. A fixed text whose number has no text also leaves the form
// unbuilt.
inline constexpr MsgDef SH_F_FITTER{6444, ""};
inline constexpr MsgDef SH_F_PROG_LABEL{6445, "d"};

// Status windows.
inline constexpr MsgDef SH_S_WAVE_FILE{6446, ""};
inline constexpr MsgDef SH_S_SAVING_MENU{6447, ""};

// The screen while an action's flow runs, and after it succeeded.
inline constexpr MsgDef SH_R_COMPILE_SIM{6448, ""};
inline constexpr MsgDef SH_R_COMPILE{6449, ""};
inline constexpr MsgDef SH_R_SIMULATE{6450, ""};
inline constexpr MsgDef SH_R_TRANSLATE{6451, ""};
inline constexpr MsgDef SH_R_CONVERT{6452, ""};
inline constexpr MsgDef SH_R_DISASM{6453, ""};
inline constexpr MsgDef SH_R_WAVE{6454, ""};
inline constexpr MsgDef SH_R_DONE{6455, ""};
inline constexpr MsgDef SH_R_TRANSLATE_DONE{6456, ""};
inline constexpr MsgDef SH_R_CONVERT_DONE{6457, ""};
inline constexpr MsgDef SH_R_DISASM_DONE{6458, ""};
inline constexpr MsgDef SH_R_WAVE_DONE{6459, ""};
inline constexpr MsgDef SH_A_CONVERSION{6460, ""};
inline constexpr MsgDef SH_A_DISASSEMBLY{6466, ""};

// The terminal while a program runs.
inline constexpr MsgDef SH_C_FLOW_ERROR{6467, "dss"};
inline constexpr MsgDef SH_C_ENTER_AFTER_ERROR{6468, ""};
inline constexpr MsgDef SH_C_ENTER{6469, ""};
inline constexpr MsgDef SH_C_TYPE_EXIT{6470, "s"};

// Errors of the shell.
inline constexpr MsgDef SH_E_CMDSHELL{-6461, ""};
// Errors carry negative numbers. The error box shows the number without its sign after "ERROR E",
// so -6575 appears as E6575. The caller shows this one when build_form returns no form because a
// button, toggle or fixed text is missing.
inline constexpr MsgDef SH_E_DIALOG{-6481, ""};
inline constexpr MsgDef SH_E_TEXTS{-6501, ""};
inline constexpr MsgDef SH_E_MENUS{-6505, ""};
inline constexpr MsgDef SH_E_SAVE_OPEN{-6545, ""};
inline constexpr MsgDef SH_E_SAVE_WRITE{-6555, ""};
inline constexpr MsgDef SH_E_SAVE_LOAD{-6565, ""};
inline constexpr MsgDef SH_E_HELP_FILE{-6572, "sss"};
// Raised when the output names the input. In the tests, output A for input a.jed counts as the
// same file despite the case, and no vector runs.
inline constexpr MsgDef SH_E_SAME_FILE{-6575, ""};
inline constexpr MsgDef SH_E_USER_DIR{-6585, ""};
inline constexpr MsgDef SH_E_BACK_DIR{-6595, ""};
// Raised for the input y.txt, while x.SMF is accepted. The accepted file's extension reaches the
// flow in lower case, as 5=.smf, and its stem x becomes the current file.
inline constexpr MsgDef SH_E_TRANSLATE_EXT{-6596, ""};
// Filled with the action's word, as in "No part of the parts database offers disassembly". With an
// empty part list, it is shown for Space, for leaving the part field and for F10, so three times
// in one pass.
inline constexpr MsgDef SH_E_NO_PARTS{-6597, "s"};
// These error numbers share their digits with the window kinds' help topics 6701 to 6705, as -6481
// does with SH_L_PATTERN, -6575 with SH_H_PROMPT and -6720 with SH_ASK_PRINT; here the sign alone
// tells such a pair apart.
inline constexpr MsgDef SH_E_TOO_MANY_LINES{-6701, ""};
inline constexpr MsgDef SH_E_NO_WINDOW{-6702, ""};
inline constexpr MsgDef SH_E_HELP_MISSING{-6703, ""};
inline constexpr MsgDef SH_E_TOPIC_MISSING{-6704, ""};
// Shown by sh_text_copy when a number has no text, after which it returns no value. sh_text
// returns null for the same number without a box.
inline constexpr MsgDef SH_E_NO_TEXT{-6705, ""};
inline constexpr MsgDef SH_E_NO_FILE{-6706, ""};
inline constexpr MsgDef SH_E_NO_TOPIC{-6707, ""};
inline constexpr MsgDef SH_E_NO_F1_FILE{-6708, ""};
inline constexpr MsgDef SH_E_PRN_OPEN{-6720, ""};
inline constexpr MsgDef SH_E_PRN_WRITE{-6722, ""};
inline constexpr MsgDef SH_E_PRN_OTHER{-6723, ""};
inline constexpr MsgDef SH_E_PRN_REPORTED{-6724, ""};
inline constexpr MsgDef SH_E_PRN_CLOSE{-6725, ""};
