// relayprobe: the ZM-470 bench tool.
#include <QApplication>

#include "probe/form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("relayprobe"));
    probe::Form1 form;
    form.show();
    return QApplication::exec();
}
