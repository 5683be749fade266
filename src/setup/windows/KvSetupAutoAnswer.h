// The answers of the tests' setup and removal runs without a user: each page, once it is up, gets the
// answers a user would give and its button is clicked; message boxes are answered with their default
// button and written to standard error.
#pragma once

#include "setup/KvSetupAnswers.h"

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

class KvSetupAutoAnswer : public QObject {
    Q_OBJECT

public:
    // The setup's pages, answered from the answers.
    explicit KvSetupAutoAnswer(const KvSetupAnswers& answers, QObject* parent = nullptr);
    // The removal's question answered Yes, its window's OK pressed at the end.
    static KvSetupAutoAnswer* ForRemoval(QObject* parent = nullptr);

private:
    KvSetupAutoAnswer(bool removal, QObject* parent);
    void Poll();
    // True once the page is answered (the progress page only when its OK button is up).
    bool Answer(QWidget* page);

    KvSetupAnswers m_Answers;
    bool m_bRemoval = false;
    QTimer* m_pTimer;
    QPointer<QWidget> m_pAnswered;
};
