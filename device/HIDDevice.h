#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

struct hid_device_;
typedef struct hid_device_ hid_device;

// An event descriptor that turns readable, for good, once signalled.
class ReadStop
{
public:
    ReadStop();
    ~ReadStop();
    ReadStop(const ReadStop &) = delete;
    ReadStop &operator=(const ReadStop &) = delete;
    int fd() const { return m_fd; }
    void signal();

private:
    int m_fd = -1;
};

// USB HID transport: one read thread per open interface, reports handed to
// the main thread, output reports written from it (or from the thread that
// runs the link during a firmware upgrade).
class HIDDevice : public QObject
{
    Q_OBJECT
public:
    struct DeviceInfo {
        hid_device *handle = nullptr;
        QPointer<QThread> readThread;
        bool running = false;
        // Set by the read thread as its very last act; the closing task waits on it.
        std::shared_ptr<std::atomic_bool> readDone;
        // Tells an opening from a later reopening of the same path.
        quint64 generation = 0;
        // Readable once the read thread is to stop; wakes it from its wait.
        std::shared_ptr<ReadStop> stop;
        // Writes may come from another thread than the one that closes the
        // handle: the close waits for a write under way, and none follows it.
        struct WriteGate {
            std::mutex mutex;
            bool closed = false;
        };
        std::shared_ptr<WriteGate> writeGate;
    };

    explicit HIDDevice(QObject *parent = nullptr);
    ~HIDDevice() override;

    void connect(unsigned short vendorId, unsigned short productId, int usagePage);
    void startDataReadThread(const QString &path);
    void stopDevice(const QString &path);
    void stopAllDevices();
    bool sendData(const QByteArray &data);
    bool sendData(const QString &path, const QByteArray &data);
    bool isConnected();
    QStringList getConnectedDevices() const;

    // Why a device node that was found could not be opened, from the error
    // of an access check on it (0: the node is accessible).
    static QString openFailureReason(const QString &path, int accessError);

signals:
    void dataReceived(QString path, QByteArray data);
    void deviceConnected(QString path);
    void deviceDisconnected(QString path);

private:
    void readLoop(const QString &path, quint64 generation, const std::shared_ptr<std::atomic_bool> &done,
                  const std::shared_ptr<ReadStop> &stop);

    unsigned short m_vendorId = 0;
    unsigned short m_productId = 0;
    int m_usagePage = 0;
    QMap<QString, DeviceInfo> m_devices;
    mutable QMutex m_lock;
    // Every read thread's completion flag, so the destructor can outlive them.
    QList<std::shared_ptr<std::atomic_bool>> m_readers;
    quint64 m_generation = 0;
    // Paths whose open failure has been logged; cleared when they open.
    QSet<QString> m_openFailuresLogged;
};
