// The application main: prepares the game folder and the error log, mounts
// the data, reads the locale, the loading screen and the settings, loads
// the tables, opens the window and the device, installs the first scene
// root, runs the main loop and tears down. It also logs, shows and hands on
// every exception that leaves it.
#pragma once

#include "engine/core/files/StorageFiles.h"
#include "engine/core/files/StorageFolder.h"
#include "engine/render/shell/GlobalSettings.h"

#include <exception>
#include <string>
#include <vector>

// Where the game runs: the program's own folder unless a test names one.
struct CApplicationOptions {
    std::string folder;
};

// Start-up up to the installed first root (the device exists when it
// returns true). False when the window or device could not be made; the
// framework is then torn down.
bool startApplication(const CApplicationOptions& options, Brak::CGlobalSettings& settings);
// The main loop and tear-down; the loop's code.
int runApplication();

// Start-up, loop and tear-down with the exception handler around them.
// Returns 0 after a normal end; exceptions leave it after they are logged.
int applicationMain(const CApplicationOptions& options);

// The program's entry: applicationMain, and a non-zero result for an
// exception it handed on (after the handler logged and showed it); then
// endProgram, whichever way the run ended.
int runProgram(const CApplicationOptions& options);
// The last step before main returns: empties the scene and resource
// caches, shuts the virtual file system down and only then raises the
// program-exit flag.
void endProgram();

// Where "Storage" lives (see engine/core/files/StorageFolder.h).
using Brak::CStorageChoice;
using Brak::CStorageProbe;
using Brak::chooseStorageFolder;

// Step by step, for the tests.
// Chooses "Storage" (see chooseStorageFolder), makes it when missing, names
// it to the storage writer and returns it; throws "Cannot create
// \"Storage\" directory" when the game folder's can not be made. It locks
// the folder first; when another instance holds it, the folder is
// read-only and it copies, records and removes nothing. A game folder that
// moves into the data folder brings its player files along (see
// movePlayerFiles in the .cpp) and is recorded there; a move that can not
// bring them all (a full disk, a file it can not read, a data folder that
// can not be made) holds the start (see Brak::CStorageHold): the folder is
// read-only as for another instance, the files still to come are read
// where they are, and a later start goes on with the move. It removes the
// temporaries left by cut-short writes. What it did goes to notes, for the
// error log: a move that brought or left player files or was cut short,
// the other folder's progress when a later start of the game folder used
// it (or may have; once in the folder's log when the count can not be
// written), a record that can not be read (once), a start count that can
// not be written (once in the folder's log).
std::string prepareStorage(std::vector<std::string>* notes = nullptr);
// Tells the player once, at the start, that it saves nothing: another
// instance uses the storage folder, or the start is held, with why and
// what brings the saves back (a box, and a line in the error log).
void tellStorageHold(const std::string& storageFolder);
// The type of the error log's lines that carry those notes: they tell the
// player where his files are, and are no fault of the run.
using Brak::kStorageNoteType;
// Writes the notes to the error log as lines of that type; one the log can
// not take (a full disk) is on the terminal only, and counts as no fault.
void writeStorageNotes(const std::vector<std::string>& notes);
// Opens the storage folder's "errorlog.txt" in append mode. It takes the
// game's errors; library messages stay on the standard error stream. A
// symbolic link is followed only to a file inside the storage folder, and
// only a regular file is taken. When the log cannot be opened (no free
// inodes, a read-only folder) the game goes on without it: the answer is
// the line to show on the terminal, naming the log and the reason; "" when
// the log is open.
std::string openErrorLog(const std::string& storageFolder);
// Mounts "Media", the packages highest number first, the storage folder,
// and a held start's player files still to come, where they are; returns
// what was handed to the file system, in order.
std::vector<std::string> mountGameData(const std::string& storageFolder);
// The log line of an exception: "## date # time ## type # message\r\n".
std::string formatExceptionLogLine(const std::exception& e);
// The same for the exception being handled, whatever its type: a COM
// error's description or its code, a thrown text. Call it in a handler.
std::string formatCurrentExceptionLogLine();
// The readable type name of the exception.
std::string exceptionTypeName(const std::exception& e);
// Logs, shows (when nobody debugs) and reports e as the handler does.
void reportFatalException(const std::exception& e);
