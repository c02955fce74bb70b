#pragma once

// The window's own fixed texts that are neither in the string table nor in the document's
// command table, in Windows' wide characters.
inline constexpr wchar_t kAppNameW[] = L"Quorvantelix";
// The caption of the floating toolbar.
inline constexpr wchar_t kToolBarCaption[] = L"ﾂｰﾙ ﾊﾞｰ";
