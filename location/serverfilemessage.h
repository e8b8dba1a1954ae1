#pragma once

namespace kirve::location {

// What the user is told when "server.txt" lacks a usable address or folder
// (ServerInfo::complete is false); nothing is attached then.
inline constexpr auto incompleteServerFileMessage =
    "Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER";

}  // namespace kirve::location
