// What is known of one input image (one layer of a file) without reading its pixels, and the
// layer names that address the layers of a multi-layer TIFF ("name~N", N counted from 0).
//
// TIFF files are read by our own libtiff code (layer count by directory chain, directory
// selection, tiled and separate-plane files, every sample type); the formats of
// io/own_formats.h by our own readers; the rest through VIGRA's codecs.  The file type comes from
// the file's first bytes alone.  A header that declares no pixels is refused.
//
// Failures are vigra::PreconditionViolation with the texts below, as the rest of the image
// library reports them.
#ifndef QUIVEN_IO_IMAGE_INFO_H
#define QUIVEN_IO_IMAGE_INFO_H

#include <list>
#include <stdexcept>
#include <string>
#include <utility>

#include <vigra/array_vector.hxx>
#include <vigra/diff2d.hxx>

struct OwnFormatHeader;

// A file of a format that the program reads, in a variant that it cannot read (a sample
// layout, a colour model other than gray or RGB).  The text says which, as "TIFF with 12 bits
// per sample is not supported", without the file name.
class UnsupportedImageVariant : public std::runtime_error {
public:
    explicit UnsupportedImageVariant(const std::string& text) : std::runtime_error(text) {}
};

// Splits a layer name at its first "~": (file name, layer).  A name without "~" is layer 0.
// The number is read as strtoul does with base 10.  Fails with
// "codecmanager: split_filename: numeric conversion failed" (more than 32 bits) or
// "codecmanager: split_filename: trailing garbage".
std::pair<std::string, unsigned> split_filename(const std::string& name);

// fileName + "~" + layer in decimal.
std::string makeLayerFilename(const std::string& fileName, unsigned layer);

// The file type ("TIFF", "PNG", "JPEG", ...) that the first bytes of the file part of name
// carry, in the order in which the image library registers its codecs; "" when none matches.
// Fails with "Unable to open file 'F' (bad stream)." when the file cannot be read, and with
// UnsupportedImageVariant when a codec knows the first bytes but cannot read the header.
std::string readMagicBytes(const std::string& name);

class ImageInfo {
public:
    typedef vigra::ArrayVector<unsigned char> ICCProfile;

    // Reads the information of a file or layer name.  Fails with "did not find a matching file
    // type.", "Unable to open file 'F'.", "Unable to select layer N of file 'F'." or the
    // text of the format's codec; with UnsupportedImageVariant for a variant of a known format
    // that cannot be read, and for colour models other than gray and RGB (a CMYK JPEG, a file
    // of four bands none of which is declared alpha).  A TIFF extra sample declared as
    // associated alpha prints the library's warning line (unless the associated-alpha option
    // is set).  JPEG files take their resolution from the JFIF density; a VIFF file of two or
    // four bands is gray or RGB with alpha.
    explicit ImageInfo(const std::string& name);

    const std::string& getFileName() const { return fileName_; }  // as given, layer part included
    const std::string& getFileType() const { return fileType_; }
    const std::string& getPixelType() const { return pixelType_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    vigra::Size2D size() const { return vigra::Size2D(width_, height_); }
    unsigned numLayers() const { return numLayers_; }
    int numBands() const { return numBands_; }
    int getNumBands() const { return numBands_; }
    int numExtraBands() const { return numExtraBands_; }
    int getNumExtraBands() const { return numExtraBands_; }
    bool isColor() const { return numBands_ - numExtraBands_ == 3; }
    bool isGrayscale() const { return !isColor(); }
    vigra::Diff2D getPosition() const { return position_; }
    float getXResolution() const { return xResolution_; }
    float getYResolution() const { return yResolution_; }
    const ICCProfile& getICCProfile() const { return iccProfile_; }

    // For the readers and tests: a record filled by hand.
    ImageInfo() = default;
    void setFields(const std::string& fileName, const std::string& fileType, const std::string& pixelType, int width,
                   int height, unsigned numLayers, int numBands, int numExtraBands, vigra::Diff2D position,
                   float xResolution, float yResolution, const ICCProfile& icc);

private:
    // Fills the record from the header of a TIFF layer or a format of ours, and checks it.
    void takeHeader(const OwnFormatHeader& header);
    void refuseEmptyImage() const;
    void refuseOtherColourModels() const;

    std::string fileName_;
    std::string fileType_;
    std::string pixelType_;
    int width_ = 0;
    int height_ = 0;
    unsigned numLayers_ = 1;
    int numBands_ = 0;
    int numExtraBands_ = 0;
    float xResolution_ = 0.0f;
    float yResolution_ = 0.0f;
    vigra::Diff2D position_;
    ICCProfile iccProfile_;
};

// One record per input layer, in input order; the caller owns the records.
typedef std::list<ImageInfo*> ImageInfoList;
// Parallel to the records: the file name, or the layer name for a layer of a multi-layer file.
typedef std::list<std::string> InputNameList;

#endif
