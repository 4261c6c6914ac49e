/*
 * Builds the built-in configuration document as UTF-8 text: a title line, then an "<ADMIN>" block
 * of key="value" fields, some fixed here and some taken from DocumentSettings and the node name.
 * note_content takes such a document apart again, keeping only what lies between the block
 * markers.
 */
#include "services/config_document.h"

namespace vokalin::services {
namespace {

constexpr std::string_view ANNOUNCEMENT =
    "欢迎使用Vokalin语音合成工具。"
    "把文字输入或者粘贴到下面的编辑框里，再选一位喜欢的发音人，有普通话、各地方言、粤语和英语。"
    "语速、语调和音量都可以调节，五十是正常的水平。"
    "按下播放保存按钮，软件会一边合成一边朗读，读完以后把整段语音保存成一个音频文件。"
    "朗读的时候按暂停可以暂时停下，再按播放保存按钮就接着读，按停止则结束播放。"
    "保存的文件放在程序旁边的音频文件夹里，按找到保存文件就能打开这个文件夹。";

constexpr std::string_view STATUS_TEXT = "今日消息：新增四位方言发音人，欢迎试听。";

constexpr std::string_view UPDATE_NOTES =
    "新增四位方言发音人|长文本开始朗读更快|修复暂停后不能继续播放的问题";

constexpr std::string_view ABOUT_TEXT = "Vokalin是一款免费的文字转语音工具。";

}  // namespace

std::string built_in_document(const DocumentSettings& settings, std::string_view node) {
    std::string document = "Vokalin 软件信息\n<ADMIN>\n";
    // Appends key="value" and then the separator, so a space keeps the next field on the same line
    // and a newline starts a new one; the first three fields therefore share one line.
    const auto field = [&](std::string_view key, std::string_view value, char after) {
        document.append(key).append("=\"").append(value).append("\"");
        document.push_back(after);
    };
    field("软件名称", "Vokalin", ' ');
    field("最新版本", settings.latest_version, ' ');
    field("更新方式", "在线更新", '\n');
    field("更新说明", UPDATE_NOTES, '\n');
    field("更新地址", settings.update_address, '\n');
    field("更新签名", settings.update_signature, '\n');
    field("软件公告", ANNOUNCEMENT, '\n');
    field("状态文本", STATUS_TEXT, '\n');
    field("官方网站", settings.official_site, ' ');
    field("软件教程", "", '\n');
    field("关于软件", ABOUT_TEXT, '\n');
    field("node地址", node, ' ');
    field("获取代码", "", ' ');
    field("cookies", "", '\n');
    field("图片地址1", "", ' ');
    field("图片地址2", "", '\n');
    document += "</ADMIN>\n";
    return document;
}

std::string note_content(std::string_view document) {
    constexpr std::string_view OPEN = "<ADMIN>";
    constexpr std::string_view CLOSE = "</ADMIN>";
    const std::size_t open = document.find(OPEN);
    // With no opening marker, or no closing marker after it, the whole document comes back
    // unchanged.
    if (open == std::string_view::npos) return std::string(document);
    const std::size_t start = open + OPEN.size();
    // The search starts after the opening marker, so a closing marker placed before it is never
    // matched.
    const std::size_t close = document.find(CLOSE, start);
    if (close == std::string_view::npos) return std::string(document);
    return std::string(document.substr(start, close - start));
}

}  // namespace vokalin::services
