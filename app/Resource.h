// Resource and control identifiers.
#pragma once

inline constexpr unsigned IDD_DOWNLOADCD = 1021;
// Control identifiers must differ within the dialog: GetDlgItem and the message map find controls
// by them.
inline constexpr unsigned IDC_PICTURE = 1007;
inline constexpr unsigned IDC_DOWNLOAD_PRODUCT_CD = 1008;
inline constexpr unsigned IDC_DOWNLOAD_PRODUCT = 1009;
inline constexpr unsigned IDC_PROGRESS = 1010;
inline constexpr unsigned IDC_STATUS = 1012;
