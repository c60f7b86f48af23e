/*
 * Turns an engine error code into a translated reason and puts it with the name into one message.
 */
#include "core/OpenFailure.h"

#include <QCoreApplication>

namespace orvanta::core {

QString OpenFailureReason(engine::ErrorCode code) {
    using engine::ErrorCode;
    const char* text = QT_TRANSLATE_NOOP("Player", "未知错误");
    switch (code) {
    case ErrorCode::FileOpen:
        text = QT_TRANSLATE_NOOP("Player", "文件不存在或无法读取");
        break;
    case ErrorCode::FileFormat:
        text = QT_TRANSLATE_NOOP("Player", "不支持的文件格式");
        break;
    case ErrorCode::Format:
        text = QT_TRANSLATE_NOOP("Player", "不支持的采样率或声道数");
        break;
    case ErrorCode::Network:
        text = QT_TRANSLATE_NOOP("Player", "网络地址无法连接或没有数据");
        break;
    case ErrorCode::Memory:
        text = QT_TRANSLATE_NOOP("Player", "内存不足");
        break;
    // These codes keep the general text set at the top.
    case ErrorCode::Ok:
    case ErrorCode::NotAvailable:
    case ErrorCode::Unknown:
        break;
    }
    // The macro above only marks the texts for translation; the lookup happens here, under the
    // same context.
    return QCoreApplication::translate("Player", text);
}

QString OpenFailureText(const QString& name, engine::ErrorCode code) {
    // Both places are filled in one call, so a "%2" inside the name is left alone.
    return QCoreApplication::translate("Player", "无法打开: %1 (%2)")
        .arg(name, OpenFailureReason(code));
}

} // namespace orvanta::core
