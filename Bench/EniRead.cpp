/* Reading a generated 500-slave ENI with the reader, next to a bare expat
 * parse of the same bytes in the same chunks (no handlers). The comparison
 * benchmark reports both times and their ratio; target: ratio <= 1.5.
 * And reading a document with one multi-megabyte text, in an element whose
 * value is read (refused at the value limit) or in one whose value is not:
 * time and peak memory booked must not grow faster than the text.
 * And 5 and 50 MiB of one comment, attribute, unread text or blanks: the time
 * per byte must be the same at both sizes and for every kind. */
#include "EcCfgMem.h"
#include "EcConfigXpat.h"
#include "EcError.h"
#include "EniGenerator.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <chrono>

namespace {

const std::string& Document()
{
    static const std::string S_oDoc = GenerateEni(500);
    return S_oDoc;
}

bool ReadWithReader(const std::string& oDoc)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData oCfg(0, &oLog);
    CEcConfigXpat oReader(&oCfg);
    EC_T_CONFIGPARM_DESC oParm = {eCnfType_Data, (EC_T_BYTE*)oDoc.data(), (EC_T_DWORD)oDoc.size()};
    return (oReader.InitInstance(&oCfg) == EC_E_NOERROR) && (oReader.Init(&oParm) == EC_E_NOERROR) && (oCfg.m_dwNumCfgDataSlaves == 500);
}

bool ParseBare(const std::string& oDoc)
{
    XML_Parser h = XML_ParserCreate(nullptr);
    bool bOk = true;
    for (size_t nPos = 0; bOk && (nPos < oDoc.size()); nPos += EC_CFG_XPAT_CHUNK_SIZE) {
        size_t nLen = std::min((size_t)EC_CFG_XPAT_CHUNK_SIZE, oDoc.size() - nPos);
        bOk = XML_Parse(h, oDoc.data() + nPos, (int)nLen, (nPos + nLen == oDoc.size()) ? 1 : 0) == XML_STATUS_OK;
    }
    XML_ParserFree(h);
    return bOk;
}

void BM_EniReader500(benchmark::State& oState)
{
    const std::string& oDoc = Document();
    for (auto _ : oState) {
        if (!ReadWithReader(oDoc)) {
            oState.SkipWithError("read failed");
            break;
        }
    }
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)oDoc.size());
}
BENCHMARK(BM_EniReader500)->Unit(benchmark::kMillisecond);

void BM_ExpatBare500(benchmark::State& oState)
{
    const std::string& oDoc = Document();
    for (auto _ : oState) {
        if (!ParseBare(oDoc)) {
            oState.SkipWithError("parse failed");
            break;
        }
    }
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)oDoc.size());
}
BENCHMARK(BM_ExpatBare500)->Unit(benchmark::kMillisecond);

/* both in every iteration, so the ratio compares runs under the same conditions */
void BM_EniReaderVsBare500(benchmark::State& oState)
{
    using Clock = std::chrono::steady_clock;
    const std::string& oDoc = Document();
    double dReader = 0, dBare = 0;
    for (auto _ : oState) {
        Clock::time_point t0 = Clock::now();
        bool bBare = ParseBare(oDoc);
        Clock::time_point t1 = Clock::now();
        bool bReader = ReadWithReader(oDoc);
        Clock::time_point t2 = Clock::now();
        if (!bBare || !bReader) {
            oState.SkipWithError("read failed");
            break;
        }
        dBare += std::chrono::duration<double, std::milli>(t1 - t0).count();
        dReader += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double dN = (double)oState.iterations();
    oState.counters["doc_bytes"] = (double)oDoc.size();
    oState.counters["bare_ms"] = dBare / dN;
    oState.counters["reader_ms"] = dReader / dN;
    oState.counters["ratio"] = (dBare > 0) ? dReader / dBare : 0;
}
BENCHMARK(BM_EniReaderVsBare500)->Unit(benchmark::kMillisecond);

/* reads oDoc in every iteration, expecting dwExpected (and, when it is success, one slave); reports
 * the bytes per second and the peak memory booked */
void ReadRepeatedly(benchmark::State& oState, const std::string& oDoc, EC_T_DWORD dwExpected)
{
    size_t nPeak = 0;
    for (auto _ : oState) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        EC_T_DWORD dwRes;
        {
            CEcConfigData oCfg(0, &oLog);
            CEcConfigXpat oReader(&oCfg);
            EC_T_CONFIGPARM_DESC oParm = {eCnfType_Data, (EC_T_BYTE*)oDoc.data(), (EC_T_DWORD)oDoc.size()};
            dwRes = oReader.InitInstance(&oCfg);
            if (dwRes == EC_E_NOERROR) {
                dwRes = oReader.Init(&oParm);
            }
            if ((dwRes == EC_E_NOERROR) && (oCfg.m_dwNumCfgDataSlaves != 1)) {
                dwRes = EC_E_ERROR;
            }
        }
        if (dwRes != dwExpected) {
            oState.SkipWithError("unexpected read status");
            break;
        }
        nPeak = std::max(nPeak, oLog.nMaxUsage);
    }
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)oDoc.size());
    oState.counters["peak_booked_bytes"] = (double)nPeak;
}

/* one slave whose Info/Name (read) or Info/ProductRevision (not read) holds range(0) MiB of text */
void BM_EniLongText(benchmark::State& oState)
{
    const bool bRead = (oState.range(1) != 0);
    const char* szTag = bRead ? "Name" : "ProductRevision";
    const std::string oDoc = std::string("<?xml version=\"1.0\"?>\n<EtherCATConfig><Config><Slave><Info><PhysAddr>1001</PhysAddr><") + szTag + ">" +
                             std::string((size_t)oState.range(0) * 1024 * 1024, 'a') + "</" + szTag + "></Info></Slave></Config></EtherCATConfig>\n";
    ReadRepeatedly(oState, oDoc, bRead ? EC_E_INVALIDSIZE : EC_E_NOERROR);
}
BENCHMARK(BM_EniLongText)->ArgNames({"MiB", "read"})->ArgsProduct({{1, 4, 10}, {1, 0}})->Unit(benchmark::kMillisecond);

/* 50 MiB (range(0)) of one kind in a small document: a comment, an attribute nobody reads, text
 * nobody reads, or blanks. The reading time must grow with the size alone, whatever the bytes
 * are: a comment or attribute is one token, which the parser would scan again from its start
 * with every chunk if the chunks stayed small. */
enum EBulk { eBulkComment, eBulkAttribute, eBulkText, eBulkBlanks };

std::string BulkDocument(EBulk eKind, size_t nBytes)
{
    const std::string oFill(nBytes, eKind == eBulkBlanks ? ' ' : 'a');
    std::string oSlave = "<Slave><Info><Name>S</Name><PhysAddr>1001</PhysAddr></Info></Slave>";
    switch (eKind) {
    case eBulkComment:   oSlave = "<!--" + oFill + "-->" + oSlave; break;
    case eBulkAttribute: oSlave.replace(6, 0, " Note=\"" + oFill + "\""); break;
    case eBulkText:      oSlave.replace(oSlave.find("</Info>"), 0, "<ProductRevision>" + oFill + "</ProductRevision>"); break;
    case eBulkBlanks:    oSlave = oFill + oSlave; break;
    }
    return "<?xml version=\"1.0\"?>\n<EtherCATConfig><Config>" + oSlave + "</Config></EtherCATConfig>\n";
}

void BM_EniBulk(benchmark::State& oState)
{
    static const char* const S_aszKind[] = {"comment", "attribute", "text", "blanks"};
    const EBulk eKind = (EBulk)oState.range(1);
    const std::string oDoc = BulkDocument(eKind, (size_t)oState.range(0) * 1024 * 1024);
    oState.SetLabel(S_aszKind[eKind]);
    ReadRepeatedly(oState, oDoc, EC_E_NOERROR);
}
BENCHMARK(BM_EniBulk)->ArgNames({"MiB", "kind"})->ArgsProduct({{5, 50}, {eBulkComment, eBulkAttribute, eBulkText, eBulkBlanks}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    /* a clean document logs nothing; keep stray messages out of the timing anyway */
    G_pLogParmsVelEthercat->dwLogLevel = 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
