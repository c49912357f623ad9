// Velkor: the operations a program may call. Objects are named by integer
// handles; -1 is the universal failure value. Texts are code page 932 bytes,
// or UTF-8 after SetTextEncoding(TextEncoding::Utf8).
#pragma once

#include <cstdint>

// What is declared here is what a shared Velkor exports; everything else in
// it is hidden.
#pragma GCC visibility push(default)

/// The operations, named values and records a program uses.
namespace Velkor {

// ---- Named values ------------------------------------------------------------------

/// Key codes of IsKeyDown, by the key's place on a Japanese keyboard (the
/// punctuation keys carry that layout's names).
namespace Key {
/// @{
/// A key's code (the keys without a comment of their own).
constexpr int Escape = 1;
constexpr int Digit1 = 2, Digit2 = 3, Digit3 = 4, Digit4 = 5, Digit5 = 6, Digit6 = 7, Digit7 = 8, Digit8 = 9,
              Digit9 = 10, Digit0 = 11;
constexpr int Minus = 12;
constexpr int Backspace = 14, Tab = 15;
constexpr int Q = 16, W = 17, E = 18, R = 19, T = 20, Y = 21, U = 22, I = 23, O = 24, P = 25;
constexpr int LeftBracket = 26, RightBracket = 27;
constexpr int Return = 28;
constexpr int LeftControl = 29;
constexpr int A = 30, S = 31, D = 32, F = 33, G = 34, H = 35, J = 36, K = 37, L = 38;
constexpr int Semicolon = 39;
constexpr int LeftShift = 42;
constexpr int Backslash = 43;
constexpr int Z = 44, X = 45, C = 46, V = 47, B = 48, N = 49, M = 50;
constexpr int Comma = 51, Period = 52, Slash = 53;
constexpr int RightShift = 54;
constexpr int NumpadMultiply = 55;
constexpr int LeftAlt = 56;
constexpr int Space = 57;
constexpr int CapsLock = 58;
constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68;
constexpr int ScrollLock = 70;
constexpr int Numpad7 = 71, Numpad8 = 72, Numpad9 = 73, NumpadSubtract = 74, Numpad4 = 75, Numpad5 = 76,
              Numpad6 = 77, NumpadAdd = 78, Numpad1 = 79, Numpad2 = 80, Numpad3 = 81, Numpad0 = 82,
              NumpadDecimal = 83;
constexpr int F11 = 87, F12 = 88;
constexpr int Yen = 125;
constexpr int Circumflex = 144, At = 145, Colon = 146;
/// The Enter key of the main block sets NumpadEnter too.
constexpr int NumpadEnter = 156;
constexpr int RightControl = 157;
constexpr int NumpadDivide = 181;
constexpr int RightAlt = 184;
constexpr int Pause = 197;
constexpr int Home = 199, Up = 200, PageUp = 201, Left = 203, Right = 205, End = 207, Down = 208,
              PageDown = 209, Insert = 210, Delete = 211;
/// @}
}  // namespace Key

/// The bits of ReadMouseButtons.
namespace MouseButton {
/// @{
/// A button's bit.
constexpr int Left = 1, Right = 2, Middle = 4;
/// @}
}

/// SetBlendMode's modes, by what a draw of source colour S (the graphic's
/// colour times the tint) and coverage a (its alpha times the parameter /
/// 255) makes of the destination D. Modes named ...2 draw as their namesake.
namespace BlendMode {
/// @{
constexpr int None = 0;         ///< S; a transparent draw of a graphic with alpha still blends by its alpha
constexpr int Alpha = 1;        ///< S a + D (1 - a)
constexpr int Add = 2;          ///< D + S a
constexpr int Subtract = 3;     ///< D - S a
constexpr int Multiply = 4;     ///< D S
constexpr int Add2 = 5;
constexpr int Opaque = 6;       ///< S, the graphic's alpha ignored
constexpr int Opaque2 = 7;
constexpr int KeepDestination = 8;  ///< D: nothing shows
constexpr int Invert = 9;       ///< S (1 - D): white inverts the destination
constexpr int AlphaInverted = 10;   ///< (1 - S) a + D (1 - a)
constexpr int MultiplyAlpha = 11;   ///< D (S a + 1 - a): transparent parts leave D
constexpr int AlphaTimes4 = 12;     ///< 4S a + D (1 - a)
constexpr int AddTimes4 = 13;       ///< D + 4S a
constexpr int Copy = 14;            ///< S, also where the graphic is partly transparent
/// Sources whose colour is already multiplied by their alpha:
constexpr int PremultipliedAlphaUnfaded = 15;  ///< S + D (1 - a): the parameter fades only the cover
constexpr int Subtract2 = 16;
constexpr int PremultipliedAlpha = 17;         ///< S p + D (1 - a), p the parameter / 255
constexpr int PremultipliedAdd = 18;           ///< D + S p
constexpr int PremultipliedSubtract = 19;      ///< D - S p
constexpr int PremultipliedAlphaInverted = 20;  ///< (1 - S) p + D (1 - a)
constexpr int PremultipliedAlphaTimes4 = 21;   ///< 4S p + D (1 - a)
constexpr int PremultipliedAddTimes4 = 22;     ///< D + 4S p
/// @}
}  // namespace BlendMode

/// StartSound's play types.
namespace PlayType {
/// @{
constexpr int Wait = 0;        ///< returns once the sound has ended
constexpr int Background = 1;  ///< returns at once, plays once
constexpr int Loop = 3;        ///< returns at once, plays until halted
/// @}
}  // namespace PlayType

/// Targets of SelectDrawTarget besides drawable graphics.
namespace DrawTarget {
/// @{
constexpr int BackBuffer = -2;   ///< shown by PresentFrame
constexpr int FrontBuffer = -4;  ///< shown as it is drawn
/// Two further screen targets, drawn into the back buffer as BackBuffer is.
constexpr int WorkScreen = -3, SpareScreen = -5;
/// @}
}  // namespace DrawTarget

/// Font types of CreateFontToHandle and ConfigureDefaultFont.
namespace FontType {
/// @{
constexpr int Plain = 0;           ///< one bit a pixel
constexpr int PlainEdge = 1;       ///< with an edge of the edge colour
constexpr int Antialiased = 2;     ///< grey levels of the face's outlines
constexpr int AntialiasedEdge = 3;
constexpr int Supersampled4 = 18;  ///< rendered at 4 x the size and reduced
constexpr int Supersampled4Edge = 19;
constexpr int Supersampled8 = 34;  ///< at 8 x
constexpr int Supersampled8Edge = 35;
/// @}
}  // namespace FontType

/// The default font, in every operation that takes a font handle.
namespace Font {
/// @{
/// The default font's handle.
constexpr int Default = -2;
/// @}
}

/// Colour values of the text operations.
namespace Colour {
/// @{
constexpr int White = -1;  ///< white on every screen format
/// @}
}

/// SetDrawFilterMode's filters.
namespace Filter {
/// @{
/// A filter of the texels a draw reads.
constexpr int Nearest = 0, Bilinear = 1, Anisotropic = 2;
/// @}
}

/// SetAlphaTest's comparisons: a pixel is drawn when its alpha compares so
/// with the reference.
namespace Compare {
/// @{
/// A comparison of the pixel's alpha with the reference.
constexpr int Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
              Always = 8;
/// @}
}

/// Encodings of the texts a program passes and receives.
namespace TextEncoding {
/// @{
/// Code page 932 (the default), or UTF-8.
constexpr int Cp932 = 0, Utf8 = 1;
/// @}
}

// ---- Start-up, shutdown, clocks ------------------------------------------------

/// Starts the library: the log, files, the main window, graphics, fonts, sound
/// and input, in that order, with the settings made before it. Call once
/// before any operation that needs it. 0, or -1 when a step fails (then
/// nothing stays started).
int StartLibrary();
/// Releases every handle and shuts the library down in the reverse order; the
/// settings made before StartLibrary stay. 0 (also when not started).
int EndLibrary();
/// The encoding of every text the program passes or receives (TextEncoding::
/// Cp932, the default, or Utf8): texts drawn, the formats of the formatted
/// draws and of the log, the window caption, file and face names, message
/// boxes and the paths PopDroppedFilePath returns. In UTF-8 any character the
/// font has is drawn, broken UTF-8 as U+FFFD ("?" in a face without it), and
/// paths reach the system as they are; log texts are written as given. A
/// setting, before or after StartLibrary (which keeps it);
/// texts the library kept before a change (the caption, dropped paths not yet
/// taken) stay as they were given. 0, or -1 for another value.
int SetTextEncoding(int encoding);
/// Converts a text between the encodings (TextEncoding::Cp932, Utf8) into
/// buffer, bufferSize bytes with the terminator; for a program that takes
/// UTF-8 from its command line but works in CP932. Works before StartLibrary.
/// 0; the converted length plus one when buffer is null or too small (nothing
/// written); -1 for a null text, an unknown encoding, a text not well formed
/// in its encoding or a character the other encoding lacks.
int ConvertTextEncoding(const char* text, int fromEncoding, int toEncoding, char* buffer, int bufferSize);
/// Logs the message, shuts the library down and ends the process with exit
/// code -1. Does not return.
[[noreturn]] void ExitWithFatalError(const char* message);
/// As ExitWithFatalError, with the message formatted as printf does.
[[noreturn]] void ExitWithFatalErrorFormatted(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
/// Asks the program to end: from now on PumpWindowMessages returns -1 and
/// drawing stops. 0.
int RequestProcessEnd();
/// 1 once the end was asked for (RequestProcessEnd, the window closed), else 0.
int IsProcessEndRequested();
/// A clock in milliseconds, 31 bits, wrapping; for differences only. Works
/// before StartLibrary.
int ReadMillisecondCount();
/// A monotonic clock in microseconds; for differences only. Works before
/// StartLibrary.
int64_t ReadMicrosecondCount();

/// A local date and time, as ReadDateTime gives it.
struct DATE_TIME {
    int year;    ///< as 2026
    int month;   ///< 1-12
    int day;     ///< 1-31
    int hour;    ///< 0-23
    int minute;  ///< 0-59
    int second;  ///< 0-59
};
/// Fills the record with the local date and time (year as 2026, month 1-12,
/// day 1-31, hour 0-23). Works before StartLibrary. 0.
int ReadDateTime(DATE_TIME* record);

// ---- Main window and message pump ----------------------------------------------

/// 1: the program runs in a window (the default); 0: full screen. Before
/// StartLibrary a setting; while running it changes the screen mode at once.
/// 0, or -1 when the change fails.
int ChangeWindowMode(int windowMode);
/// The main window's caption, up to 255 bytes; before or after StartLibrary. 0.
int SetWindowCaption(const char* text);
/// On: the program, and its sound, keeps running while the window is inactive
/// or minimized; off (the default): drawing and pumping wait for activation. 0.
int SetRunWhenInactive(int flag);
/// On: files dropped on the window are collected for PopDroppedFilePath. A
/// value set before StartLibrary reaches the window at the next screen-mode
/// change or call. 0.
int SetFileDropEnabled(int flag);
/// Handles up to five window messages and does each subsystem's per-frame
/// upkeep; call once a frame. 0 while the program goes on, -1 once the window
/// was closed or the end was asked for.
int PumpWindowMessages();
/// While the window is inactive or minimized (and run-when-inactive is off),
/// pumps messages until it is active again.
void WaitWhileInactive();
/// The pointer's position in the window's client pixels (may lie outside the
/// window); either output may be null. 0.
int ReadMousePosition(int* x, int* y);
/// A dialog with the text, the caption and an OK button, shown until the user
/// closes it; without a display, one line on standard output instead.
/// 0, or -1 for a null text or caption.
int ShowMessageBox(const char* text, const char* caption);
/// -1 when no file was dropped; else copies the newest path, removes it from
/// the list and returns 0. With no buffer, returns the newest path's length
/// plus one and leaves the path in the list.
int PopDroppedFilePath(char* buffer);
/// As above, but copies at most bufferSize - 1 bytes and a terminator; a path
/// that does not fit stays in the list and the result is its length plus one;
/// -1 for a negative size.
int PopDroppedFilePathBounded(char* buffer, int bufferSize);
/// Discards every path still in the drop list. 0.
int ClearDroppedFiles();
/// The next character the user typed (through the keyboard layout and the
/// input method; keys that type none, as Enter or the arrows, are read as
/// keys), oldest first: its CP932 code (a two-byte character as lead << 8 |
/// trail), or in UTF-8 mode its Unicode code point. Characters CP932 lacks
/// are skipped in CP932 mode. Collected by PumpWindowMessages, 256 at most;
/// 0 when none is waiting, as before StartLibrary.
int PopTypedCharacter();

// ---- Log ------------------------------------------------------------------------

/// Off: no "Log.txt" is written (the other log channels still run). A setting
/// before StartLibrary. 0.
int SetLogFileEnabled(int flag);
/// Appends the text to the log, a time stamp and the indentation before each
/// new line. Works before StartLibrary. 0, or -1 for a null text.
int AddLogText(const char* text);
/// One line: the formatted text, cut to its first 1022 bytes of whole
/// characters when longer, then "\n".
int AddLogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same for wide text, logged as code page 932 ("?" for a character that
/// code page lacks).
int AddLogFormattedWide(const wchar_t* format, ...);
/// Indents later log lines one tab deeper. 0.
int IndentLog();
/// Indents later log lines one tab less, down to none. 0.
int OutdentLog();
/// Empties the on-screen log (AddScreenLogText). 0, or -1 before StartLibrary.
int ClearScreenLog();
/// On (non-zero): every log line also goes to standard error, as UTF-8 ending
/// in "\n". A setting, before or after StartLibrary. 0.
int SetLogToStandardError(int flag);
/// The callback receives the same lines as standard error would, one call a
/// line (UTF-8, without the "\n"), with the context; null stops it. It runs
/// on the thread that logs and must not log itself. A setting, before or
/// after StartLibrary. 0.
int SetLogCallback(void (*callback)(const char* utf8Line, void* context), void* context);

// ---- Files ----------------------------------------------------------------------

/// The key (password) of the archives opened from now on; null or "" for none.
/// A setting: it may be made before StartLibrary and survives it.
int SetArchiveKey(const char* key);
/// Writes `size` bytes (0 or more) to the file at `path`, replacing it whole:
/// the bytes go to a new file beside it that is then renamed over it, so a
/// failure leaves what was there untouched. Works before StartLibrary too.
/// 0, or -1 when the data is null, the size negative or the file cannot be
/// written.
int WriteFileFromMemory(const char* path, const void* data, int64_t size);
/// The folder of the running program's executable, ending in a separator, so
/// that a program finds the files installed beside it wherever it is started.
/// Works before StartLibrary. 0 with the folder copied; the folder's length
/// plus one (nothing copied) when there is no buffer or it is too small; -1
/// when the system cannot say or the folder has no code page 932 name.
int ReadProgramFolder(char* buffer, int bufferSize);

// ---- Pictures without the library started -------------------------------------------

/// A picture's pixels as 8-bit red, green, blue, alpha, rows top to bottom.
struct PICTURE_PIXELS {
    int width;            ///< pixels
    int height;           ///< pixels
    unsigned char* rgba;  ///< width x height x 4 bytes
};
/// Reads a picture file (every format LoadSoftImageFile reads, from archives
/// too) into `picture`, which ReleasePicture frees; alpha is 255 where the
/// picture has none. Works before StartLibrary, so that a tool can read
/// pictures without a window. 0, or -1 (the record emptied) when the file
/// cannot be read as a picture.
int LoadPictureFile(const char* path, PICTURE_PIXELS* picture);
/// Frees the pixels and empties the record; 0, or -1 for a null record.
int ReleasePicture(PICTURE_PIXELS* picture);

// ---- Asynchronous loading ---------------------------------------------------------

/// Off by default: every load then runs at once on the caller's thread.
int SetUseAsyncLoading(int flag);
/// 1 while asynchronous loading is on, else 0.
int IsAsyncLoadingUsed();

// ---- Soft images ------------------------------------------------------------------

/// Reads a picture file (BMP, JPEG, PNG, TGA, DDS; from archives too) into a
/// soft image: pixels in memory, read by ReadSoftImagePixel, never drawn. The
/// handle, or -1 when the file is missing or no readable picture.
int LoadSoftImageFile(const char* path);
/// A soft image's size in pixels. 0, or -1 for a bad handle.
int QuerySoftImageSize(int softImage, int* width, int* height);
/// A soft image's pixel at (x, y) as channels 0-255 (alpha 255 where the
/// picture has none); outputs may be null. 0, or -1 for a bad handle or a
/// pixel outside the image.
int ReadSoftImagePixel(int softImage, int x, int y, int* red, int* green, int* blue, int* alpha);
/// Frees a soft image. 0, or -1 for a bad handle.
int ReleaseSoftImage(int softImage);

// ---- Screen ----------------------------------------------------------------------------

/// Settings made before StartLibrary; while the library runs, the size, the
/// colour depth and the refresh rate change the screen mode at once.
int SetScreenSize(int width, int height);
/// The screen's colour depth, 16 or 32 bits: a setting before StartLibrary,
/// a screen-mode change while it runs. 0, or -1 for another depth or a
/// failed change.
int SetScreenColourBits(int colourBits);
/// The refresh rate in hertz of full-screen modes, 0 for the display's
/// default: a setting before StartLibrary, a screen-mode change while it
/// runs. 0, or -1 for a negative rate or a failed change.
int SetScreenRefreshRate(int hertz);
/// The colour (each 0-255, clamped) ClearDrawTarget fills the screen with;
/// black by default. 0.
int SetBackgroundColour(int red, int green, int blue);
/// Off presents without waiting for the display's vertical blank.
int SetVerticalBlankWait(int flag);
/// A setting kept for the device's multisampling (type 0-16, quality 0 or
/// more); both devices draw without it. 0.
int SetMultiSample(int type, int quality);
/// 0 x 0: the next powers of two at or above the screen size; depth 16, 24 or 32.
int SetDepthBufferSize(int width, int height, int depth);
/// The display adapter, by its number from 0, or -1 for the default one; a
/// setting read at start-up. 0.
int SetGraphicsAdapter(int ordinal);
/// Settings kept for the device's creation; vertices are always processed by
/// the library, so they change nothing drawn. Each returns 0.
int SetSoftwareVertexProcessingOnly(int flag);
/// As SetSoftwareVertexProcessingOnly: kept, changes nothing drawn. 0.
int SetMultithreadedDevice(int flag);
/// As SetSoftwareVertexProcessingOnly: kept, changes nothing drawn. 0.
int SetKeepFpuPrecision(int flag);
/// As SetSoftwareVertexProcessingOnly: kept, changes nothing drawn. 0.
int SetExtendedDeviceDisabled(int flag);
/// On: no graphics device at all; drawing does nothing.
int SetHardwareDrawingDisabled(int flag);
/// Where the graphics device draws, before StartLibrary: 0 (the default) on
/// GL when a context can be made on the window and its renderer is no
/// software one, else on the CPU (the log's Driver line says when a software
/// GL was passed over); 1 always on the CPU; 2 always on GL, a software one
/// too (without GL there is no device). VELKOR_GPU=cpu or =gl in the
/// environment overrides it. 0, or -1 for a value outside 0 to 2.
int SetGraphicsBackEnd(int backEnd);
/// The desktop compositor's mode, 0 (the default), 1 or 2: a setting kept
/// like SetSoftwareVertexProcessingOnly's, which changes nothing drawn. 0, or
/// -1 for another value.
int SetDesktopCompositionMode(int mode);
/// On (the default): a screen-mode change deletes every graphic.
int SetDeleteGraphicsOnModeChange(int flag);

/// The display's modes of at least 16 bits; an index outside the list gives
/// -1 in every field.
struct DISPLAY_MODE {
    int width;        ///< pixels
    int height;       ///< pixels
    int colourBits;   ///< bits per pixel
    int refreshRate;  ///< Hz
};
/// The number of display modes of at least 16 bits the display offers.
int QueryDisplayModeCount();
/// Display mode `index` (0 to the count less one).
DISPLAY_MODE QueryDisplayMode(int index);

// ---- Graphics and drawing ------------------------------------------------------------

/// A graphic from a picture file (BMP, JPEG, PNG, TGA, DDS; from archives
/// too) under the graphic settings below; `flag` is not used. Needs
/// StartLibrary. The handle, or -1 when the file cannot be read.
int LoadGraphicFile(const char* path, int flag);
/// A graphic of a soft image's pixels, under the graphic settings below. The
/// handle, or -1 for a bad soft image.
int MakeGraphicFromSoftImage(int softImage);
/// A graphic of the picture file held in memory (`size` bytes, any format
/// LoadGraphicFile reads), made as LoadGraphicFile makes it; the bytes are
/// copied where a rebuild needs them, so the caller may free them at once.
/// Needs StartLibrary. The handle, or -1 when the pointer is null, the size
/// <= 0 or the bytes are no picture.
int LoadGraphicFromMemory(const void* image, int size, int flag);
/// A graphic of width x height (both > 0) 8-bit red, green, blue, alpha
/// pixels, rows top to bottom, put in as they are (no transparent colour).
/// Needs StartLibrary. The handle, or -1 for a null pointer or a bad size.
int MakeGraphicFromPixels(const void* rgba, int width, int height);
/// Writes new pixels (the graphic's own width x height, as above) into a
/// graphic made by MakeGraphicFromPixels, keeping its handle and size. Needs
/// StartLibrary. 0, or -1 for another handle or a null pointer.
int UpdateGraphicPixels(int graphic, const void* rgba);
/// A graphic that SelectDrawTarget accepts and that draws like any other:
/// width x height (1 up to the largest texture side), with an alpha channel
/// when withAlpha is not 0, cleared to transparent black. What is drawn into
/// it survives a device loss and a screen-mode change. Needs StartLibrary.
/// The handle, or -1 for a bad size or when no render target can be made.
int MakeDrawableGraphic(int width, int height, int withAlpha);
/// A graphic showing the width x height rectangle at (sourceX, sourceY) of
/// another; both share their textures, and deleting one keeps the other.
int DeriveGraphic(int sourceX, int sourceY, int width, int height, int sourceGraphic);
/// -2 (back buffer) and -4 (front buffer) give the screen size.
int QueryGraphicSize(int graphic, int* width, int* height);
/// Deletes a graphic; graphics derived from it keep their pixels. 0, or -1
/// for a bad handle.
int DeleteGraphic(int graphic);

/// How graphics are made from pictures, read by every graphic made after the
/// call; graphics start-up sets them back to these defaults.
/// Pixels of the transparent colour (black) get alpha 0 ...
int SetTransparentColour(int red, int green, int blue);
/// ... unless switched off (on by default) ...
int SetUseTransparentColour(int flag);
/// ... and the colour is the picture's top-left pixel when this is on.
int SetTransparentColourFromTopLeft(int flag);
/// The picture becomes 32 bits with alpha first, the transparent pixels
/// taking their neighbours' colour (off by default).
int SetAlphaFromTransparentColour(int flag);
/// 0 follows the screen (default), or 16 or 32; -1 for another value.
int SetGraphicColourBits(int colourBits);
/// Pictures without alpha get an alpha-test format (on by default).
int SetUseAlphaTest(int flag);
/// Textures in the managed pool where the device allows it (on by default).
int SetManagedTextures(int flag);
/// 0 one level (default), -1 a full chain down to 1 x 1, n levels.
int SetGraphicMipLevels(int levels);
/// The largest texture side; 0 the device's (default).
int SetMaxTextureSize(int size);
/// Keeps what graphics were made from, to rebuild them after the device was
/// lost (on by default).
int SetKeepGraphicSource(int flag);
/// -2 the back buffer, -4 the front buffer, or a graphic made by
/// MakeDrawableGraphic; -1 for any other graphic. A graphic never draws into
/// itself: drawing the target (or blending with it) is refused.
int SelectDrawTarget(int target);
/// A rectangle in pixels, right and bottom exclusive.
struct DRAW_RECT {
    int left;    ///< first column
    int top;     ///< first row
    int right;   ///< the column after the last
    int bottom;  ///< the row after the last
};
/// Fills the selected target (or only the rectangle, when not null) with the
/// background colour. 0, or -1 when it cannot draw now.
int ClearDrawTarget(const DRAW_RECT* rectangle);
/// Shows the back buffer (with the on-screen log drawn over it), after the
/// vertical-blank wait and the frame rate's pacing. 0, or -1 when it cannot.
int PresentFrame();
/// Draws a graphic unscaled with its top-left corner at (x, y); transparent
/// non-zero blends by its alpha, 0 draws it opaque. 0, or -1 for a bad handle.
int DrawGraphic(int x, int y, int graphic, int transparent);
/// Centred on (x, y), scaled, turned clockwise by `angle` radians; `turn`
/// mirrors left to right.
int DrawGraphicRotated(int x, int y, double scale, double angle, int graphic, int transparent,
                       int turn);
/// The rectangle (sourceX, sourceY, width, height) of a graphic with its
/// top-left corner at (x, y).
int DrawGraphicRect(int x, int y, int sourceX, int sourceY, int width, int height, int graphic,
                    int transparent, int turn);
/// Draws the whole graphic stretched over the pixels from (left, top) to (right, bottom), right
/// and bottom exclusive, like DrawGraphic's pixels; right < left covers the pixels right to
/// left - 1 mirrored left to right, bottom < top the rows bottom to top - 1 upside down.
/// Equal edges draw nothing. Needs StartLibrary; 0, or -1 (one log line saying why) before
/// it, for a bad handle or without a device.
int DrawGraphicStretched(int left, int top, int right, int bottom, int graphic, int transparent);
/// Draws the graphic with its top-left, top-right, bottom-right and bottom-left corners on the
/// four points (clockwise on the screen for an unmirrored picture), each point the top-left
/// corner of its pixel as in DrawGraphic; a quad that is no parallelogram is drawn as two
/// triangles parted from the top-right to the bottom-left point. Needs StartLibrary; 0, or
/// -1 (one log line saying why) before it, for a bad handle or without a device.
int DrawGraphicQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graphic,
                    int transparent);
/// Draws the graphic with its point (pivotX, pivotY), in its own pixels from (0, 0) at its
/// top-left corner to (width, height) at its bottom-right, on the point (x, y) of the target
/// (the top-left corner of pixel (x, y)); scaled about it by scaleX and scaleY (any value, 0
/// draws nothing), mirrored about it left to right for flipX not 0 and upside down for flipY
/// not 0, then turned clockwise by `angle` radians as DrawGraphicRotated turns. Scale 1,
/// angle 0 and whole numbers draw what DrawGraphic(x - pivotX, y - pivotY) draws. Needs
/// StartLibrary; 0, or -1 (one log line saying why) before it, for a bad handle, a number
/// that is not finite, or without a device.
int DrawGraphicTransformed(double x, double y, double pivotX, double pivotY, double scaleX, double scaleY,
                           double angle, int graphic, int transparent, int flipX, int flipY);
/// Multiplies what is drawn from now on by red / 255, green / 255, blue / 255.
int SetDrawTint(int red, int green, int blue);
/// The blend mode of later draws (BlendMode::) and its parameter 0-255
/// (clamped; 255 full strength, 128 half faded). 0.
int SetBlendMode(int mode, int parameter);
/// A fixed alpha test (a comparison 1-8 against the reference); -1 automatic.
int SetAlphaTest(int function, int reference);
/// How later draws read the texels of graphics: Filter::Nearest (0, the
/// default), Bilinear (1) or Anisotropic (2). 0.
int SetDrawFilterMode(int mode);
/// Drawing is clipped to this rectangle of the draw target (right and bottom
/// exclusive).
int SetDrawClipRect(int left, int top, int right, int bottom);
/// Draws multiply by this graphic's pixels (type 0: colour and alpha, type 1:
/// alpha only); -1 switches it off.
int SetBlendGraphic(int graphic, int type, int parameter1, int parameter2);
/// Sends the drawing collected so far to the device.
int FlushVertexBatch();
/// Saves the rectangle (left, top, right, bottom; right and bottom exclusive,
/// clipped to the target) of the draw target, all of it for 0, 0, 0, 0, as a
/// PNG or BMP file by the path's extension (.png or .bmp), written whole
/// through a temporary file beside it. Needs StartLibrary. 0, or -1 for
/// another extension, an empty rectangle or a file that cannot be written.
int SaveDrawTargetImage(const char* path, int left, int top, int right, int bottom);

// ---- Shapes --------------------------------------------------------------------------
//
// Shapes are drawn untextured in the colour value (from MakeColour) times the draw tint,
// with the alpha of the blend mode's parameter, clipped to the draw area and batched with
// the other draws; pixel centres lie on whole coordinates.

/// Draws the pixel (x, y). Needs StartLibrary; 0, or -1 before it or without a device.
int DrawPoint(int x, int y, int colour);
/// Draws a line from (x1, y1) towards (x2, y2), the last pixel left out, thickness 1 or more
/// (a band of that width with square ends flush with the end points). Needs StartLibrary;
/// 0, or -1 before it, without a device or for a thickness below 1.
int DrawLineSegment(int x1, int y1, int x2, int y2, int colour, int thickness);
/// Draws the pixels left to right - 1 and top to bottom - 1 (reversed edges are swapped),
/// or with filled 0 the one-pixel outline just inside them. Needs StartLibrary; 0, or -1
/// before it or without a device.
int DrawRectangle(int left, int top, int right, int bottom, int colour, int filled);
/// Draws the pixels whose centres lie within the circle about (x, y), radius 0-32767, or
/// with filled 0 those of them next to a pixel outside: a closed line one pixel wide.
/// Needs StartLibrary; 0, or -1 before it, without a device or for a radius out of range.
int DrawCircle(int x, int y, int radius, int colour, int filled);
/// As DrawCircle for the ellipse of half-axes radiusX and radiusY, each 0-32767. Needs
/// StartLibrary; 0, or -1 before it, without a device or for a radius out of range.
int DrawEllipse(int x, int y, int radiusX, int radiusY, int colour, int filled);
/// Draws the pixel centres within the triangle (those on an edge as the fill rule shares
/// them between neighbours), or with filled 0 its three edges as DrawLineSegment draws
/// them, each corner once. Needs StartLibrary; 0, or -1 before it or without a device.
int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int filled);

// ---- Fonts ---------------------------------------------------------------------------
//
// Every operation that takes a font handle takes -2 for the default font.
// Font types: 0 plain, 1 plain with edge, 2 antialiased, 3 antialiased with
// edge, 18 and 19 rendered at 4 x the size and reduced (without and with
// edge), 34 and 35 at 8 x. Character sets: 0 default, 1 Shift-JIS, 2
// Hangul, 3 Big5, 4 GB2312. An edge size above 1 gives the font an edge.
// -1 takes the default of a parameter: the default face ("ＭＳ ゴシック"),
// size 16, thickness 6 (weight 600), type 0, the system's character set,
// edge size 1, not italic.

/// A font of the face (null or "" for the default face), size in pixels,
/// thickness 0-9, font type (FontType::), character set and edge size as
/// above; -1 for a default. Needs StartLibrary. The handle, or -1.
int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                       int edgeSize, int italic, int wantedHandle = -1);
/// Makes the faces of a TrueType or OpenType font file (read through the
/// library's files, so from archives too) available to CreateFontToHandle
/// by their family names, ahead of the system's faces, until EndLibrary.
/// Needs StartLibrary. 0, or -1 for a missing or unreadable file or one that
/// holds no such face.
int LoadFontFile(const char* path);
/// Deletes a font. 0, or -1 for a bad handle.
int DeleteFont(int font);
/// 1 when the handle names a live font, else 0.
int IsFontHandle(int font);
/// The default font's parameters; it is made again at once while the
/// library runs, else at start-up.
int ConfigureDefaultFont(const char* faceName, int size, int thickness, int fontType, int characterSetIndex,
                         int edgeSize, int italic);
/// Extra pixels after every character of the default font; kept across
/// screen-mode changes. 0.
int SetDefaultFontSpacing(int pixels);
/// Extra pixels after every character.
int SetFontSpacing(int pixels, int font);
/// A font's extra spacing in pixels, or -1 for a bad handle.
int QueryFontSpacing(int font);
/// A font's size in pixels, or -1 for a bad handle.
int QueryFontSize(int font);
/// Any output may be null; the face name needs 256 bytes (empty for the
/// default face).
int QueryFontState(int font, char* faceName, int* size, int* thickness, int* fontType, int* characterSetIndex,
                   int* edgeSize, int* italic);
/// *flag is 0 now and 1 once the font is deleted.
int WatchFontDeletion(int font, int* flag);

// ---- Text ----------------------------------------------------------------------------
//
// Colours are pixel codes of the screen's format (-1 is white), multiplied
// by the draw tint; (x, y) is the top-left corner of the line.

/// The colour value of red, green and blue (each 0-255, clamped) in the
/// screen's format (32 bits: 0xRRGGBB; 16 bits: 5-6-5 bits, or 5-5-5 where
/// the device has no 5-6-5). Needs no StartLibrary: before it, the format
/// start-up will take (in window mode the desktop's depth, in full screen the
/// one SetScreenColourBits asked for, as 5-6-5 for 16 bits).
int MakeColour(int red, int green, int blue);

/// Where DrawTextWithFont would put the character after the text, from the
/// start: the sum of the characters' advances, each with the font's spacing.
/// font: a font handle, or -1 or Font::Default for the default font. Needs
/// StartLibrary. The width (0 for an empty text), or -1 for a null text or a
/// bad handle.
int MeasureTextWidth(const char* text, int font);
/// Draws a line of text in the default font (a null or empty text draws
/// nothing). 0, or -1 when the default font cannot be made.
int DrawTextLine(int x, int y, const char* text, int colour, int edgeColour);
/// Formatted as printf does, cut at 2047 bytes; default font, no edge.
int DrawTextFormatted(int x, int y, int colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
/// A non-zero vertical flag draws the line turned a quarter clockwise: the
/// characters top to bottom, each glyph turned, (x, y) the column's top-left
/// corner.
int DrawTextWithFont(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical);
/// Appends text to the on-screen log drawn over every presented frame; "\n"
/// starts a new line, long lines wrap, and the oldest line goes when all 80
/// are full.
int AddScreenLogText(const char* text);

// ---- Sound ---------------------------------------------------------------------------

/// A sound from a file image in memory (RIFF/WAVE in PCM or a compressed
/// format, Ogg Vorbis, MP3), which stays the caller's; `sharedBuffer` -1.
/// Sounds over three minutes stream from the image, so it must outlive the
/// sound. Needs StartLibrary. The handle, or -1 for a null image or when no
/// decoder takes it.
int LoadSoundFromMemory(const void* image, uint32_t size, int sharedBuffer);
/// A sound from a file read through the library's files (archives named
/// after its folders first): every format LoadSoundFromMemory takes, and like
/// it a sound longer than three minutes streams from its file image, which
/// the sound keeps until it is released. Needs StartLibrary (and a sound
/// output). The new sound handle, or -1 when the file cannot be read or is
/// no sound.
int LoadSoundFile(const char* path);
/// Plays a sound (PlayType::); restart 1 from its start, 0 from where it was
/// halted. 0, or -1 for a bad handle.
int StartSound(int sound, int playType, int restart);
/// Stops a sound where it is. 0, or -1 for a bad handle.
int HaltSound(int sound);
/// 1 while the sound plays, 0 when stopped, -1 for a bad handle.
int QuerySoundPlaying(int sound);
/// Stops and deletes a sound. 0, or -1 for a bad handle.
int ReleaseSound(int sound, int unused = 0);
/// A sound's volume, 0 ... 255: 255 as recorded (the default), 128 about 6 dB
/// lower, 0 silent; amplitude follows volume / 255. Heard from the next mixing
/// period when the sound plays, and kept for every later start. Needs
/// StartLibrary. 0, or -1 for a bad handle or volume.
int SetSoundVolume(int sound, int volume);
/// A sound's place between the speakers, -255 (left only) through 0 (the
/// centre, as recorded: the default) to 255 (right only). Constant power: a
/// side's level runs from 3 dB above the recording at its own end to silence
/// at the other; a stereo sound weighs its two channels the same way. Heard
/// from the next mixing period. Needs StartLibrary. 0, or -1 for a bad handle
/// or pan.
int SetSoundPan(int sound, int pan);
/// The rate a sound plays at, 100 ... 100000 Hz (pitch and speed change
/// together), or -1 for the sound's own rate (the default). Heard from the
/// next mixing period. Needs StartLibrary. 0, or -1 for a bad handle or rate.
int SetSoundFrequency(int sound, int hertz);
/// The volume of all sound together, 0 ... 255 on the curve of
/// SetSoundVolume, applied after every sound's own; 255 after StartLibrary.
/// Needs StartLibrary. 0, or -1 for a bad volume.
int SetMasterVolume(int volume);
/// How far a sound has been heard, in milliseconds of the sound at its own
/// rate from its start (from the loop's start once a looping sound came
/// round); 0 before it played and once it played to its end. Stream sounds
/// count what was heard, not what was decoded ahead. Needs StartLibrary. The
/// position, or -1 for a bad handle.
int QuerySoundPosition(int sound);
/// Moves a sound to `milliseconds` from its start, 0 up to (not including)
/// its length: a playing sound plays on from there within a mixing period; a
/// halted one continues from there when started with restart 0. Needs
/// StartLibrary. 0, or -1 for a bad handle or a time outside the sound.
int SeekSound(int sound, int milliseconds);

// ---- Input ---------------------------------------------------------------------------

/// 1 while the key (Key::) is held, else 0 (also for a code outside 0-255).
int IsKeyDown(int keyCode);
/// The mouse buttons held, as MouseButton:: bits.
int ReadMouseButtons();
/// 1 once for each press of the key (a keyboard code 0-255, as IsKeyDown
/// takes) handled by the last PumpWindowMessages, else 0: a key pressed and
/// released between two pumps still shows, its repeats while held do not,
/// and a second press handled by the same pump shows at the next one. The
/// pump takes at most five messages a call, so in a busy queue a press may
/// show a pump late, never lost; the pumps IsKeyDown and ReadMouseButtons
/// make themselves show nothing new. -1 for a key outside 0-255 or before
/// StartLibrary.
int IsKeyPressed(int key);
/// As IsKeyPressed, for the releases of the key.
int IsKeyReleased(int key);
/// keys[code] = 1 for every keyboard code that is down, 0 for the others,
/// read as IsKeyDown reads them (the pump given a turn first, waiting while
/// the window is inactive). 0, or -1 for null keys or before StartLibrary.
int ReadKeyboardState(unsigned char keys[256]);
/// Wheel notches turned since the previous call (or StartLibrary), positive
/// away from the user; part of a notch is kept for the next call. 0 before
/// StartLibrary (logged).
int ReadMouseWheel();
/// As ReadMouseWheel, for the horizontal wheel, positive to the right.
int ReadMouseWheelHorizontal();

/// A pad read by ReadPadState. Pads with a game-controller layout: x, y the left stick and rx,
/// ry the right stick (-1000 to 1000, y and ry positive downwards), z and rz
/// the left and right triggers (0 to 1000), buttons A, B, X, Y, left and
/// right shoulder, back, start, left and right stick press as bits 0-9, the
/// direction pad as pov. Other controllers: their first six axes, their
/// buttons in order (bit n for button n) and their first hat. Sticks read 0
/// within the dead zone (35 % of the way out) and cover the whole range
/// beyond it; pov is hundredths of a degree clockwise from up, -1 centred.
struct PAD_STATE {
    int buttons;  ///< a bit per button
    int x;        ///< first axis, -1000 to 1000
    int y;        ///< second axis
    int z;        ///< third axis (left trigger: 0 to 1000)
    int rx;       ///< fourth axis
    int ry;       ///< fifth axis
    int rz;       ///< sixth axis (right trigger: 0 to 1000)
    int pov;      ///< hundredths of a degree clockwise from up, -1 centred
};
/// The pads attached now, hot-plugged ones included, as one past the highest
/// pad number in use (0 without pads). A pad keeps its number while it stays
/// attached; a removed pad frees its number, and the next pad attached takes
/// the lowest free one. -1 before StartLibrary.
int QueryPadCount();
/// Fills *state with pad `pad` (0 to QueryPadCount() - 1). Pad 0 also reads
/// the keyboard, without a pad too: the arrow keys and the numeric pad's 2,
/// 4, 6, 8 push y and x fully, and Z, X, C, A, S, D, Q, W, Escape and Space
/// are buttons 0-9. 0, or -1 for null state, a pad number with no pad
/// attached, or before StartLibrary.
int ReadPadState(int pad, PAD_STATE* state);
/// Vibrates pad `pad` at `power` (0-1000) for `milliseconds` (-1 until
/// StopPadVibration), replacing a vibration under way; above half power the
/// second motor joins in. The pumps count the time; the motors stop while
/// the window is inactive and run again when it is active. 0, or -1 for a pad not attached or without
/// motors, a power or time out of range, or before StartLibrary.
int StartPadVibration(int pad, int power, int milliseconds);
/// Stops pad `pad`'s vibration. 0, or -1 for a pad not attached or before
/// StartLibrary.
int StopPadVibration(int pad);

// ---- Frame pacing and time -----------------------------------------------------------

/// PresentFrame presents at most this many frames a second (0, the default:
/// no limit), waiting for deadlines a fixed period apart that do not drift: a
/// late frame makes the next one come sooner, and one late by a whole period
/// or more starts the deadlines anew. The vertical-blank wait
/// (SetVerticalBlankWait) still applies, so the slower of the two sets the
/// pace. A setting: before or after StartLibrary, kept across it. 0, or -1
/// for a rate outside 0-1000.
int SetFrameRate(int framesPerSecond);
/// Seconds between the last two presentations of PresentFrame; 0 until
/// there have been two since StartLibrary. -1 before StartLibrary.
double QueryFrameSeconds();
/// Sleeps the calling thread `ms` milliseconds (0 only yields), pumping no
/// messages; works before StartLibrary too. 0, or -1 for a negative time.
int SleepMilliseconds(int ms);

}  // namespace Velkor

#pragma GCC visibility pop
