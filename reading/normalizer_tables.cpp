/*
 * Holds fixed tables of units, currency signs and context words, with lookups for the first two.
 * unit_at and currency_at scan every entry and keep the longest symbol written at the index, so
 * table order never decides between a symbol and its prefix (kWh over kW, km/h over km). The word
 * lists are file-local arrays handed out through spans for other files to match against the text.
 * Symbols are compared with Text::starts_with, which reads folded characters.
 */
#include "reading/normalizer_tables.h"

namespace vokalin::reading::detail {

namespace {

using enum UnitKind;

// Entries default to counted; the temperature and power kinds change how the number before them is
// said. Several spellings share one reading, and both ² and a trailing digit are listed, so km²
// and km2 read alike.
constexpr UnitWord UNITS[] = {
    {U"℃", U"摄氏度", temperature},
    {U"°C", U"摄氏度", temperature},
    {U"ºC", U"摄氏度", temperature},
    {U"℉", U"华氏度", temperature},
    {U"°F", U"华氏度", temperature},
    {U"°", U"度", temperature},
    {U"²", U"的平方", power},
    {U"³", U"的立方", power},

    {U"km/h", U"千米每小时"},
    {U"km/s", U"千米每秒"},
    {U"m/s", U"米每秒"},
    {U"mph", U"英里每小时"},

    {U"km", U"千米"},
    {U"KM", U"千米"},
    {U"㎞", U"千米"},
    {U"m", U"米"},
    {U"dm", U"分米"},
    {U"cm", U"厘米"},
    {U"CM", U"厘米"},
    {U"㎝", U"厘米"},
    {U"mm", U"毫米"},
    {U"㎜", U"毫米"},
    {U"μm", U"微米"},
    {U"µm", U"微米"},
    {U"nm", U"纳米"},

    {U"km²", U"平方千米"},
    {U"km2", U"平方千米"},
    {U"m²", U"平方米"},
    {U"m2", U"平方米"},
    {U"㎡", U"平方米"},
    {U"cm²", U"平方厘米"},
    {U"cm2", U"平方厘米"},
    {U"mm²", U"平方毫米"},
    {U"m³", U"立方米"},
    {U"m3", U"立方米"},
    {U"㎥", U"立方米"},
    {U"cm³", U"立方厘米"},
    {U"cm3", U"立方厘米"},

    {U"L", U"升"},
    {U"l", U"升"},
    {U"ℓ", U"升"},
    {U"ml", U"毫升"},
    {U"mL", U"毫升"},
    {U"㎖", U"毫升"},

    {U"kg", U"千克"},
    {U"Kg", U"千克"},
    {U"KG", U"千克"},
    {U"㎏", U"千克"},
    {U"g", U"克"},
    {U"mg", U"毫克"},
    {U"㎎", U"毫克"},
    {U"μg", U"微克"},
    {U"t", U"吨"},

    {U"KB", U"千字节"},
    {U"kB", U"千字节"},
    {U"MB", U"兆字节"},
    {U"GB", U"吉字节"},
    {U"TB", U"太字节"},
    {U"kbps", U"千比特每秒"},
    {U"Kbps", U"千比特每秒"},
    {U"Mbps", U"兆比特每秒"},
    {U"Gbps", U"吉比特每秒"},

    {U"Hz", U"赫兹"},
    {U"kHz", U"千赫兹"},
    {U"KHz", U"千赫兹"},
    {U"MHz", U"兆赫兹"},
    {U"GHz", U"吉赫兹"},

    {U"W", U"瓦"},
    {U"kW", U"千瓦"},
    {U"KW", U"千瓦"},
    {U"kw", U"千瓦"},
    {U"MW", U"兆瓦"},
    {U"Wh", U"瓦时"},
    {U"kWh", U"千瓦时"},
    {U"KWh", U"千瓦时"},
    {U"kwh", U"千瓦时"},
    {U"V", U"伏"},
    {U"kV", U"千伏"},
    {U"mA", U"毫安"},
    {U"mAh", U"毫安时"},
    {U"Pa", U"帕"},
    {U"hPa", U"百帕"},
    {U"kPa", U"千帕"},
    {U"MPa", U"兆帕"},
    {U"dB", U"分贝"},
    {U"kcal", U"千卡"},
    {U"kJ", U"千焦"},

    {U"h", U"小时"},
    {U"min", U"分钟"},
    {U"s", U"秒"},
    {U"ms", U"毫秒"},
    {U"μs", U"微秒"},
    {U"ns", U"纳秒"},
};

// Only ¥ carries the yuan flag, so only it reads one or two decimals as 元, 角 and 分.
constexpr CurrencySign CURRENCIES[] = {
    {U"¥", U"元", true}, {U"$", U"美元"},      {U"US$", U"美元"}, {U"HK$", U"港元"},
    {U"NT$", U"新台币"}, {U"S$", U"新加坡元"}, {U"A$", U"澳元"},  {U"C$", U"加元"},
    {U"JP¥", U"日元"},   {U"€", U"欧元"},      {U"£", U"英镑"},   {U"₩", U"韩元"},
    {U"₽", U"卢布"},   {U"₹", U"卢比"},
};

// Measure words may be one or two characters long. 万, 亿 and 千 are included, so a lone 2 before
// them is 两.
constexpr std::u32string_view MEASURE[] = {
    U"个",   U"位",   U"名",   U"人",   U"只",   U"件",   U"条",   U"张",   U"本",   U"次",
    U"回",   U"遍",   U"趟",   U"下",   U"天",   U"年",   U"周",   U"岁",   U"斤",   U"吨",
    U"克",   U"米",   U"里",   U"亩",   U"元",   U"块",   U"角",   U"毛",   U"分",   U"秒",
    U"倍",   U"套",   U"份",   U"种",   U"样",   U"双",   U"对",   U"台",   U"辆",   U"架",
    U"艘",   U"家",   U"所",   U"座",   U"栋",   U"间",   U"层",   U"部",   U"场",   U"门",
    U"项",   U"批",   U"片",   U"棵",   U"株",   U"朵",   U"颗",   U"粒",   U"根",   U"支",
    U"枝",   U"把",   U"杯",   U"瓶",   U"碗",   U"盘",   U"盒",   U"包",   U"袋",   U"箱",
    U"桶",   U"罐",   U"口",   U"头",   U"匹",   U"群",   U"句",   U"段",   U"篇",   U"首",
    U"封",   U"页",   U"步",   U"声",   U"眼",   U"滴",   U"升",   U"成",   U"番",   U"届",
    U"集",   U"季",   U"轮",   U"股",   U"笔",   U"顿",   U"副",   U"幅",   U"节",   U"堂",
    U"排",   U"行",   U"列",   U"面",   U"道",   U"串",   U"户",   U"晚",   U"夜",   U"餐",
    U"万",   U"亿",   U"千",   U"小时", U"分钟", U"星期", U"礼拜", U"公里", U"公斤", U"千克",
    U"千米", U"厘米", U"毫米", U"平方", U"立方", U"美元", U"欧元", U"英镑", U"日元", U"港元",
    U"韩元", U"辈子", U"室",   U"厅",   U"卫",
};

// Each of these starts with a measure word (年, 分, 次, 人) but is not one, so 2年级 does not get 两.
constexpr std::u32string_view NOT_MEASURE[] = {U"年级", U"年代", U"分之", U"次方", U"人称"};

constexpr std::u32string_view HOURS[] = {U"点", U"时"};

// Both short and long forms appear (拨 and 拨打, 电话 and 电话号), since a match on any of them is enough.
constexpr std::u32string_view CODE_CONTEXT[] = {
    U"电话", U"手机", U"号码",   U"拨打",   U"致电",   U"热线",   U"编号", U"单号", U"账号",
    U"帐号", U"QQ",   U"qq",     U"QQ号",   U"qq号",   U"邮编",   U"房间", U"卡号", U"工号",
    U"学号", U"尾号", U"证号",   U"房号",   U"密码",   U"传真",   U"分机", U"座机", U"客服",
    U"拨",   U"打",   U"验证码", U"门牌号", U"手机号", U"电话号", U"呼叫", U"车次",
};

constexpr std::u32string_view CODE_SUFFIX[] = {U"房间", U"室", U"路"};

constexpr std::u32string_view TEMPERATURE[] = {U"气温", U"温度", U"低温", U"最低", U"最高"};

constexpr std::u32string_view SCORE_BEFORE[] = {U"比分", U"比数", U"比例", U"战成"};

constexpr std::u32string_view SCORE_AFTER[] = {
    U"获胜", U"胜",   U"战胜", U"击败", U"取胜", U"险胜", U"大胜", U"完胜", U"力克",
    U"落败", U"告负", U"负于", U"输给", U"不敌", U"击退", U"淘汰", U"逆转", U"赢",
};

// Used by year() only when 年 follows a four-digit number; after 公元 these words are ignored.
constexpr std::u32string_view DURATION_AFTER_YEAR[] = {U"来", U"之久", U"左右", U"的历史", U"历史"};

// code() leaves a leading-zero number as a number when one of these follows: 03月, 08点.
constexpr std::u32string_view DATE[] = {U"月", U"日", U"号", U"点", U"时"};

// These are matched as words ending right before the number, so 公元前221年 finds 公元前 and 公元221年 finds
// 公元.
constexpr std::u32string_view ERA[] = {U"公元", U"公元前"};

// Together with ends_in_digit, this lets unit_at refuse a unit that runs on into the next
// character: a letter-ending symbol followed by a character latin() accepts, or m2 followed by
// another digit.
bool ends_in_letter(std::u32string_view symbol) {
    return !symbol.empty() && is_ascii_letter(symbol.back());
}

bool ends_in_digit(std::u32string_view symbol) {
    return !symbol.empty() && is_ascii_digit(symbol.back());
}

}  // namespace

// Spans over the file-local arrays, so other files see each list and its length without the arrays
// themselves.
const std::span<const std::u32string_view> MEASURE_WORDS{MEASURE};
const std::span<const std::u32string_view> NOT_MEASURE_WORDS{NOT_MEASURE};
const std::span<const std::u32string_view> HOUR_WORDS{HOURS};
const std::span<const std::u32string_view> CODE_CONTEXT_WORDS{CODE_CONTEXT};
const std::span<const std::u32string_view> CODE_SUFFIX_WORDS{CODE_SUFFIX};
const std::span<const std::u32string_view> TEMPERATURE_WORDS{TEMPERATURE};
const std::span<const std::u32string_view> SCORE_BEFORE_WORDS{SCORE_BEFORE};
const std::span<const std::u32string_view> SCORE_AFTER_WORDS{SCORE_AFTER};
const std::span<const std::u32string_view> DURATION_AFTER_YEAR_WORDS{DURATION_AFTER_YEAR};
const std::span<const std::u32string_view> DATE_WORDS{DATE};
const std::span<const std::u32string_view> ERA_WORDS{ERA};
const std::u32string_view CONTEXT_FILLERS = U" :是为";

int per_base(char32_t c) {
    switch (c) {
        case '%':
            return 100;
        case U'‰':
            return 1000;
        case U'‱':
            return 10000;
        default:
            return 0;
    }
}

// Every entry is checked, and entries no longer than the current best are skipped before any text
// comparison. In 3kWh both kW and kWh match at the k, and kWh wins with length 3. When nothing
// fits, length is 0 and the result is null.
const UnitWord* unit_at(const Text& text, std::size_t i, std::size_t& length) {
    const UnitWord* best = nullptr;
    for (const UnitWord& unit : UNITS) {
        const std::size_t n = unit.symbol.size();
        if (best != nullptr && n <= best->symbol.size()) continue;
        if (!text.starts_with(i, unit.symbol)) continue;
        if (ends_in_letter(unit.symbol) && text.latin(i + n)) continue;
        if (ends_in_digit(unit.symbol) && text.digit(i + n)) continue;
        best = &unit;
    }
    length = best != nullptr ? best->symbol.size() : 0;
    return best;
}

// Keeps the longest sign that starts exactly at i.
const CurrencySign* currency_at(const Text& text, std::size_t i) {
    const CurrencySign* best = nullptr;
    for (const CurrencySign& currency : CURRENCIES) {
        if (best != nullptr && currency.symbol.size() <= best->symbol.size()) continue;
        if (text.starts_with(i, currency.symbol)) best = &currency;
    }
    // "US$" is a sign, "BUS$" is not.
    if (best != nullptr && is_ascii_letter(best->symbol.front()) && text.latin(i - 1))
        return nullptr;
    return best;
}

}  // namespace vokalin::reading::detail
