#pragma once
// An image list: pictures of one size, each with its mask (the alpha channel). With a
// grey mask the edges are blended; with a plain mask every pixel is either drawn or not,
// which display servers without smooth transparency show correctly.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <vector>

enum ImageListOption : unsigned {
    bmo_masked = 1u << 0,
    bmo_graymask = 1u << 1,
};

class ImageList {
public:
    ImageList(const QString& name, QSize size, std::vector<QImage> pictures, unsigned options);

    const QString& name() const { return name_; }
    QSize size() const { return size_; }
    int count() const { return static_cast<int>(pictures_.size()); }
    unsigned options() const { return options_; }
    void setOptions(unsigned options);

    // Picture `index` as it is drawn under the current options; null when out of range.
    QPixmap picture(int index) const;

private:
    void render();

    QString name_;
    QSize size_;
    std::vector<QImage> pictures_;
    std::vector<QPixmap> rendered_;
    unsigned options_;
};
