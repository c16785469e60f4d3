// One phoneme model (CHMMDef): its name, emitting states and transition
// matrix (CTransMatrix), read and written in the plain keyword text and in the
// scrambled form of the acoustic-model files.
#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "engine/frontend/HMMState.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CTransMatrix {
public:
    CTransMatrix() = default;
    virtual ~CTransMatrix() = default;
    CTransMatrix(const CTransMatrix&) = delete;
    CTransMatrix& operator=(const CTransMatrix&) = delete;

    DWORD GetNumRows() const { return m_nRows; }
    DWORD GetNumCols() const { return m_nCols; }
    // Rows are not checked: a model of a loaded database has (states + 2) of them (FitsFrame).
    double* operator[](unsigned row) { return m_ppRows[row].get(); }
    const double* operator[](unsigned row) const { return m_ppRows[row].get(); }

    // Reallocates the rows; new values are 0.0 except those kept (keep: the overlapping block).
    void SetSize(unsigned rows, unsigned cols, bool keep);

    // 0, or -2 when the stream ended (or the size is too large).
    int LoadFromFile(std::istream& in);
    int LoadFromEncodedFile(std::istream& in, int key);
    int WriteToFile(std::ostream& out) const;
    int WriteToEncodedFile(std::ostream& out, int key) const;

private:
    friend class CHMMDef;
    int Load(HMMTokenReader& reader);
    void Write(HMMTokenWriter& writer) const;
    void FreePointers();

    DWORD m_nRows = 0;
    DWORD m_nCols = 0;
    std::unique_ptr<std::unique_ptr<double[]>[]> m_ppRows;
};

class CHMMDef {
public:
    CHMMDef() = default;
    virtual ~CHMMDef() = default;
    CHMMDef(const CHMMDef&) = delete;
    CHMMDef& operator=(const CHMMDef&) = delete;

    const CString& GetName() const { return m_strName; }
    DWORD GetNumEmittingStates() const { return m_nEmittingStates; }
    CHMMState& GetEmittingState(unsigned i) { return m_pStates[i]; }
    const CHMMState& GetEmittingState(unsigned i) const { return m_pStates[i]; }
    const CTransMatrix& GetTransitionMatrix() const { return m_transMatrix; }

    // Reads one model. 0, or -1 ("<BEGINHMM>" or "<NUMSTATES>" missing), -2 (fewer than 3 or too
    // many states), -3 (state number outside 2..N-1), -4 (a state body failed), -5 (the transition
    // block failed), -6 (an unexpected word), -7 (the stream ended before or at "<ENDHMM>").
    int LoadFromFile(std::istream& in);
    int LoadFromEncodedFile(std::istream& in, int key);
    // Writes one model: 0, -1 (a state failed), -2 (the transitions failed); the scrambled writer
    // gives -3 and writes nothing when the key would make the text unreadable.
    int WriteToFile(std::ostream& out) const;
    int WriteToEncodedFile(std::ostream& out, int key) const;
    // True when the scrambled text of this model written with the key can be read back.
    bool CanEncodeWith(int key) const;
    // True when the model can be used on frames of the given number of features: every emitting
    // state has mixtures, every mixture that dimension, and the transition matrix is square over
    // all states, entry and exit included. The model reader accepts models that are not (a state
    // never given, a transition block of another size); the database refuses them.
    bool FitsFrame(DWORD numFeatures) const;

private:
    int Load(HMMTokenReader& reader);
    int Write(HMMTokenWriter& writer) const;
    void FreePointers();

    CString m_strName;
    DWORD m_nEmittingStates = 0;
    std::unique_ptr<CHMMState[]> m_pStates;
    CTransMatrix m_transMatrix;
};
