#include "model/SystemErrorText.h"

#include <array>
#include <cerrno>

namespace {

struct Reason {
    int error;
    const char* text;
};

// The failures a user can act on; the rest are rare enough to be named by number.
constexpr std::array<Reason, 18> kReasons{{
    {ENOENT, "見つかりません"},
    {ENOTDIR, "途中のパスがフォルダではありません"},
    {EACCES, "アクセス権がありません"},
    {EPERM, "操作が許可されていません"},
    {EISDIR, "フォルダです"},
    {EINVAL, "通常のファイルではありません"},
    {EFBIG, "ファイルが大きすぎます"},
    // O_NOFOLLOW meeting a link and a loop of links give the same error.
    {ELOOP, "シンボリックリンクか、循環するリンクです"},
    {EROFS, "読み取り専用の場所です"},
    {ENOSPC, "ディスクの空きがありません"},
    {EDQUOT, "ディスクの使用量の上限に達しました"},
    {ENAMETOOLONG, "パスが長すぎます"},
    {EEXIST, "すでに存在します"},
    {EIO, "入出力エラーが起きました"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "開いているファイルが多すぎます"},
    {ENOMEM, "メモリが足りません"},
    {ENOLCK, "ロックを使えません"},
}};

} // namespace

std::string systemErrorText(int error) {
    for (const auto& reason : kReasons)
        if (reason.error == error)
            return reason.text;
    return "エラー番号 " + std::to_string(error);
}
