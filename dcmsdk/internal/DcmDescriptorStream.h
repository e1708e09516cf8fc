#pragma once

#include <dcmtk/dcmdata/dcistrma.h>

#include <memory>
#include <vector>

namespace dcmSDK {

// A DCMTK input stream over a descriptor of a regular file the library opened and checked
// itself, as DCMTK's own file stream is over a path: DCMTK reads the very file it was handed,
// never whatever has taken its path since (a FIFO would hold the reader in open() for good), and
// reads a value it left on disk from that file too, through the factory the stream makes (which
// shares the descriptor; the last of them closes it). Reads are positioned (pread), so streams
// of one descriptor do not disturb each other.
class DcmDescriptorStream : public DcmInputStream {
public:
    // Takes over the descriptor.
    static std::unique_ptr<DcmDescriptorStream> open(int fd);

    DcmDescriptorStream(std::shared_ptr<const int> fd, offile_off_t offset);
    ~DcmDescriptorStream() override;
    DcmDescriptorStream(const DcmDescriptorStream&) = delete;
    DcmDescriptorStream& operator=(const DcmDescriptorStream&) = delete;

    // None once a compression filter reads through the stream, as for DCMTK's file stream: a
    // value of a deflated data set cannot be read again from its place in the file.
    DcmInputStreamFactory* newFactory() const override;

private:
    // Reads the file from a position of its own, through a buffer of what follows it (DCMTK
    // reads a header a few bytes at a time); the putback DCMTK relies on is a step back.
    class Producer : public DcmProducer {
    public:
        Producer(int fd, offile_off_t offset);
        OFBool good() const override;
        OFCondition status() const override;
        OFBool eos() override;
        offile_off_t avail() override;
        offile_off_t read(void* buffer, offile_off_t length) override;
        offile_off_t skip(offile_off_t length) override;
        void putback(offile_off_t count) override;

    private:
        // Fills the buffer with the bytes from the position on; false at the end or on an error.
        bool fill();

        const int fd_;
        offile_off_t position_;
        offile_off_t size_ = 0;
        OFCondition status_;
        std::vector<char> buffer_;
        // Where the buffer's bytes start in the file, and how many it holds.
        offile_off_t bufferStart_ = 0;
        offile_off_t buffered_ = 0;
    };

    const std::shared_ptr<const int> fd_;
    const offile_off_t offset_;
    Producer producer_;
};

}  // namespace dcmSDK
