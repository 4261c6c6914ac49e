/*
 * Extracts the configuration fields from a GBK document. config_block cuts out the ADMIN block,
 * and parse_remote_config and parse_update_signature read key="value" fields from it by text
 * search.
 */
#include "config/config_document.h"

#include <string>

#include "text/text_encoding.h"
#include "text/text_helpers.h"

namespace vokalin {

std::string config_block(std::string_view document) {
    return text_between(document, "<ADMIN>", "</ADMIN>");
}

namespace {

// The keys are written in UTF-8 in the source, so each one is converted to GBK before the search.
// The value is read from key=" up to the next double quote.
std::string field_of(std::string_view block, std::string_view key_utf8) {
    return text_between(block, gbk(key_utf8) + "=\"", "\"");
}

}  // namespace

RemoteConfig parse_remote_config(std::string_view block) {
    const auto field = [block](std::string_view key_utf8) { return field_of(block, key_utf8); };
    RemoteConfig c;
    c.software_name = field("软件名称");
    c.official_site = field("官方网站");
    c.tutorial_url = field("软件教程");
    c.latest_version = field("最新版本");
    c.update_method = field("更新方式");
    c.update_notes = field("更新说明");
    c.about_text = field("关于软件");
    c.update_address = field("更新地址");
    c.node_address = field("node地址");
    c.announcement = field("软件公告");
    c.status_text = field("状态文本");
    c.fetch_code = field("获取代码");
    c.cookies = field("cookies");
    c.picture_url_1 = field("图片地址1");
    c.picture_url_2 = field("图片地址2");
    return c;
}

std::string parse_update_signature(std::string_view block) {
    return field_of(block, "更新签名");
}

}  // namespace vokalin
