#pragma once
// The maker's web site and the pages the program opens or asks for on it. The update check and the banner
// loader take their addresses as parameters, so tests point them at a server of their own.
inline constexpr const char* kMakerSite = "https://www.tennvale.com";
inline constexpr const char* kMakerVersionPath = "/version.txt";
inline constexpr const char* kMakerDownloadPath = "/utilities";
inline constexpr const char* kMakerContactPath = "/contacts";
inline constexpr const char* kMakerNewsPath = "/news";
inline constexpr const char* kMakerDonationPath = "/donate";
