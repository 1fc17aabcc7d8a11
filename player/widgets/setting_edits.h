#pragma once
// The hidden edits that hold the window's settings: a value the state file keeps.

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <limits>

class BooleanEdit : public QCheckBox {
    Q_OBJECT
public:
    explicit BooleanEdit(QWidget* parent) : QCheckBox(parent) {}
    bool value() const { return isChecked(); }
    void setValue(bool value) { setChecked(value); }
};

class IntegerEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit IntegerEdit(QWidget* parent, int minimum = std::numeric_limits<int>::min())
        : QSpinBox(parent) {
        setRange(minimum, std::numeric_limits<int>::max());
    }
    // The spin box's own value() and setValue(int), clamped to the minimum.
};

class TextEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TextEdit(QWidget* parent) : QLineEdit(parent) {}
    QString value() const { return text(); }
    void setValue(const QString& value) { setText(value); }
};
