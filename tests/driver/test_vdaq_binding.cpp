// Binding the driver library: a missing library, a library that lacks one
// function (unloaded again), a complete one, the logging switch, and
// error texts that fill the whole buffer.
#include "TestPaths.h"
#include "control/driver/VdaqLibrary.h"

#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

class TestVdaqBinding : public QObject
{
    Q_OBJECT

    static QString stub(const char* szName)
    {
        // Stubs are looked up as lib<name>.so in the stubs folder under the test binaries, so
        // "vdaq_stub_full" gives …/stubs/libvdaq_stub_full.so.
        return TestPaths::binDir() + QStringLiteral("/stubs/lib%1.so").arg(QLatin1String(szName));
    }

    // True when the global table equals a freshly constructed VdaqFunctions byte for byte, so a
    // failed bind that left any pointer set shows up here.
    static bool tableEmpty()
    {
        const VdaqFunctions o;
        return std::memcmp(&o, &g_oVdaq, sizeof o) == 0;
    }

private slots:
    void cleanup()
    {
        // Runs after every test function and every data row. It unbinds and drops VDAQ_LOG_LEVEL,
        // so each case starts with an empty table and no logging switch.
        vUnbindVdaqLibrary();
        unsetenv("VDAQ_LOG_LEVEL");
    }

    void missingLibrary()
    {
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::tempDir() + "/libnothing.so", false),
                 uint32_t(VDAQ_BIND_NOT_LOADABLE));
        QVERIFY(!bVdaqLibraryBound());
        QVERIFY(tableEmpty());
    }

    void missingFunctionUnloadsTheLibrary()
    {
        const QString sPath = stub("vdaq_stub_missing");
        QCOMPARE(dwBindVdaqLibraryFile(sPath, false), uint32_t(VDAQ_BIND_FUNCTION_MISSING));
        QVERIFY(!bVdaqLibraryBound());
        QVERIFY(tableEmpty());
        // RTLD_NOLOAD returns a handle only if the library is still loaded, so a null result shows
        // the incomplete library was closed again.
        QVERIFY(!dlopen(QFile::encodeName(sPath).constData(), RTLD_NOW | RTLD_NOLOAD));
    }

    void completeLibraryFillsTheTable_data()
    {
        QTest::addColumn<bool>("disableLogging");
        QTest::newRow("program calls logged") << false;
        QTest::newRow("program calls not logged") << true;
    }

    void completeLibraryFillsTheTable()
    {
        QFETCH(bool, disableLogging);
        QCOMPARE(dwBindVdaqLibraryFile(stub("vdaq_stub_full"), disableLogging), uint32_t(VDAQ_BIND_OK));
        QVERIFY(bVdaqLibraryBound());
        const auto* ppv = reinterpret_cast<void* const*>(&g_oVdaq);
        for (size_t i = 0; i < sizeof(VdaqFunctions) / sizeof(void*); ++i)
            QVERIFY2(ppv[i] != nullptr, qPrintable(QString::number(i)));
        // 17 entries, one for each function the stub exports.
        QCOMPARE(sizeof(VdaqFunctions) / sizeof(void*), size_t(17));
        // The switch shows only in the environment: VDAQ_LOG_LEVEL is "0" when logging is disabled
        // and stays unset otherwise.
        QCOMPARE(qEnvironmentVariable("VDAQ_LOG_LEVEL"), disableLogging ? QStringLiteral("0") : QString());

        int32_t lVersion = 0;
        QCOMPARE(g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion), 0u);
        // The call goes through the table into the stub, which answers its built-in version when
        // VDAQ_STUB_DRIVER_VERSION is unset.
        QCOMPARE(lVersion, 0x07025DC0);
    }

    void overrideVariableNamesTheLibrary()
    {
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(stub("vdaq_stub_missing")));
        // FUNCTION_MISSING rather than NOT_LOADABLE shows that the file named by
        // VDAQ_DRIVER_LIBRARY was the one opened.
        QCOMPARE(dwBindVdaqLibrary(false), uint32_t(VDAQ_BIND_FUNCTION_MISSING));
        qunsetenv("VDAQ_DRIVER_LIBRARY");
    }

    void errorTextFillingTheBufferIsTerminated()
    {
        QCOMPARE(dwBindVdaqLibraryFile(stub("vdaq_stub_full"), false), uint32_t(VDAQ_BIND_OK));
        const VdaqErrorInfo oInfo = oVdaqErrorInfo(0);
        QCOMPARE(oInfo.dwCode, 10u);
        QCOMPARE(oInfo.dwRegister, 2000u);
        QCOMPARE(oInfo.lValue, -1);
        // The stub fills the whole buffer with 'E' and writes no terminator, so the text is
        // expected to stop at exactly VDAQ_ERRORTEXT_LEN characters.
        QCOMPARE(oInfo.sText, QString(VDAQ_ERRORTEXT_LEN, QLatin1Char('E')));
    }
};

QTEST_GUILESS_MAIN(TestVdaqBinding)
#include "test_vdaq_binding.moc"
