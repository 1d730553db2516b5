// The MIDI part's own arithmetic and texts, apart from ports and pages so that it is tested
// without a browser: the pace of sending, the pause as the field gives it, and the status
// lines of recording, requesting and sending.
'use strict';

(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.SgrenumMidi = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  const CABLE_MS_PER_BYTE = 0.32; // 31,250 bits a second, 10 bits a byte
  const BACKUP_TRIES = 3; // requests for each place before a backup gives up
  const RESEND_ROUNDS = 3; // rounds of resending what the read-back did not find

  /// "1 message", "2 messages".
  function counted(count, noun) {
    return count + ' ' + noun + (count === 1 ? '' : 's');
  }

  /// The pause the field asks for, within `bounds` ({default, min, max}): the default for
  /// an empty or unreadable field.
  function pauseFrom(text, bounds) {
    const value = Number(text);
    if (text === '' || !Number.isFinite(value)) return bounds.default;
    return Math.min(bounds.max, Math.max(bounds.min, Math.round(value)));
  }

  /// When the next message is due: at once for the first, else the pause after the last
  /// one, plus the time the last one takes on a 5-pin cable when `cable`.
  function nextDue(now, last, pause, cable) {
    if (last === null) return now;
    return last.time + pause + (cable ? last.length * CABLE_MS_PER_BYTE : 0);
  }

  /// The line under the recording: what was kept, left out and dropped so far.
  function receivedText(state, limitText) {
    let text = 'Received ' + counted(state.kept, 'message') + ' (' +
      counted(state.bytes, 'byte') + ').';
    if (state.leftOut > 0) {
      text += state.leftOut === 1
        ? ' Left out 1 message of another device.'
        : ' Left out ' + state.leftOut + ' messages of other devices.';
    }
    if (state.dropped > 0) text += ' Dropped ' + counted(state.dropped, 'broken message') + '.';
    if (state.full) text += ' Recording stopped by itself at ' + limitText + '.';
    return text;
  }

  /// What a gathering that kept nothing leaves: the open file as it was.
  function nothingArrivedText(openName) {
    return openName === null
      ? 'Nothing arrived from the instrument.'
      : 'Nothing arrived from the instrument; ' + openName + ' is still open.';
  }

  /// The line after a fetch: `answered` of `total` requests, the places of those missing.
  function requestedText({ total, answered, missing, gaveUp, editBuffer }) {
    if (gaveUp) {
      return 'The instrument does not answer: check the MIDI connection and that the ' +
        'instrument receives SysEx.';
    }
    if (editBuffer) return 'Received the edit buffer.';
    let text = 'Received ' + answered + ' of ' + total + ' programs.';
    if (missing.length > 0) text += ' Missing: ' + missing.join(', ');
    return text;
  }

  function sendQuestion(total, portName) {
    return 'Send ' + counted(total, 'message') + ' to ' + portName +
      '? Each program replaces the one stored at its place on the instrument.';
  }

  function sendingText(sent, total) {
    return 'Sent ' + sent + ' of ' + total + ' messages.';
  }

  /// The line when sending ends: `stop` is null for a whole send, 'cancelled', or the reason.
  function sentText(sent, total, stop, portName) {
    if (stop === 'cancelled') return 'Stopped after ' + sent + ' of ' + total + ' messages.';
    if (stop !== null) return 'Sending stopped after ' + sent + ' of ' + total + ' messages: ' + stop;
    return 'Sent ' + counted(total, 'message') + ' to ' + portName + '.';
  }

  /// The question before a send that backs up and reads back.
  function backupQuestion(total, portName) {
    return 'Send ' + counted(total, 'message') + ' to ' + portName + '? Each program replaces ' +
      'the one stored at its place on the instrument; the page first saves what is there now.';
  }

  /// "HH:MM:SS" of a Date, as the page's clock shows it.
  function clockTime(date) {
    const two = (number) => String(number).padStart(2, '0');
    return two(date.getHours()) + ':' + two(date.getMinutes()) + ':' + two(date.getSeconds());
  }

  /// "backup-YYYY-MM-DD-HHMMSS.syx" for the local time `date`.
  function backupName(date) {
    const two = (number) => String(number).padStart(2, '0');
    return 'backup-' + date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' +
      two(date.getDate()) + '-' + clockTime(date).replaceAll(':', '') + '.syx';
  }

  function restoreQuestion(total, date, portName) {
    return 'Put back the ' + total + ' programs saved at ' + clockTime(date) + ' on ' + portName + '?';
  }

  /// The pause of resending round `round` (0 for the first send): doubled each round.
  function roundPause(pause, round) {
    return pause * 2 ** round;
  }

  /// The line when a verified send ends: the places not stored, in file order.
  function verifiedText(verified, total, notStored) {
    let text = 'Verified ' + verified + ' of ' + total + ' programs.';
    if (notStored.length > 0) text += ' Not stored: ' + notStored.join(', ') + '.';
    return text;
  }

  function noBackupText(location) {
    return 'Nothing was sent: the instrument did not answer the backup request for ' + location + '.';
  }

  /// The line when a verified send is stopped in `phase` ('backup', 'sending', 'verifying').
  function stoppedText(phase, { sent, total, verified, places }) {
    if (phase === 'backup') return 'Stopped before sending: nothing was sent.';
    if (phase === 'sending') return 'Stopped after ' + sent + ' of ' + total + ' messages.';
    return 'Stopped while reading back: ' + verified + ' of ' + places + ' programs verified.';
  }

  return {
    backupQuestion, clockTime, backupName, restoreQuestion, roundPause, verifiedText,
    noBackupText, stoppedText,
    CABLE_MS_PER_BYTE, BACKUP_TRIES, RESEND_ROUNDS, counted, pauseFrom, nextDue, receivedText, nothingArrivedText,
    requestedText, sendQuestion, sendingText, sentText,
  };
});
