/*
 * Holds one JSON document as a string constant, the expected side of a comparison in which key
 * order counts. The text goes from fixed places on the stage to the lineup of channels and
 * cabinets, then to colours, patches and sprite bounds. Parts refer to one another by position or
 * name: a channel's face picks a tone by its index in that channel's "tones", and "cabinet" names
 * one of the "file" entries. A change to a shared value therefore has to be made wherever it is
 * repeated, such as "cabSteps" 12 beside the twelve cabinets.
 */
#pragma once

// The description the web face export of the test console in ConsoleWebExportTest writes: the
// test places, three channels of fixture devices, twelve drawn cabinets and no extras of a
// product's editor. Compared after parsing, keys in order.
namespace qdtest
{
// Long fractions are floats widened to double and printed to 16 significant digits: 700.4f appears
// as 700.4000244140625 and 1000.4f as 1000.400024414062, so tidying them to 700.4 would change the
// parsed value. Poster patches are the places rounded to whole numbers, as the tuner's 600.4,
// 40.6, 460.4, 120.6 become 600, 41, 460, 121. Colours end with their alpha, so orange is
// #ffa500ff. A note placed inside the raw string would become part of the JSON, and the text ends
// at the first closing parenthesis followed by json and a quote. Being inline, the constant may be
// included in several sources.
inline constexpr const char* webFaceGolden = R"json(
{
  "format": "vantrellamp-web-face",
  "schema": 4,
  "stage": {
    "x": 0.0,
    "y": 0.0,
    "w": 1672.0,
    "h": 941.0
  },
  "cabin": "cabin.webp",
  "cabin1x": "cabin@1x.webp",
  "cabinHalf": "cabin@half.webp",
  "cabinScale": 2,
  "drive": {
    "x": 700.4000244140625,
    "y": 300.6000061035156,
    "w": 150.3999938964844,
    "h": 149.6000061035156
  },
  "keys": [
    {
      "x": 120.4000015258789,
      "y": 600.5999755859375
    },
    {
      "x": 180.6000061035156,
      "y": 600.4000244140625
    }
  ],
  "keySize": 34.0,
  "holes": [
    {
      "x": 1000.400024414062,
      "y": 800.0
    },
    {
      "x": 1060.0,
      "y": 800.0
    },
    {
      "x": 1120.0,
      "y": 800.5999755859375
    },
    {
      "x": 1180.0,
      "y": 800.0
    },
    {
      "x": 1240.0,
      "y": 800.0
    },
    {
      "x": 1300.0,
      "y": 800.0
    }
  ],
  "holeKeySize": 40.0,
  "sliders": [
    {
      "x": 300.3999938964844,
      "y": 700.5999755859375,
      "w": 200.3999938964844,
      "h": 30.60000038146973
    },
    {
      "x": 520.5999755859375,
      "y": 700.4000244140625,
      "w": 200.6000061035156,
      "h": 30.39999961853027
    },
    {
      "x": 740.4000244140625,
      "y": 700.5999755859375,
      "w": 200.3999938964844,
      "h": 30.39999961853027
    }
  ],
  "sliderNames": [
    {
      "x": 300.3999938964844,
      "y": 740.5999755859375,
      "w": 200.3999938964844,
      "h": 24.60000038146973
    },
    {
      "x": 520.4000244140625,
      "y": 740.5999755859375,
      "w": 200.3999938964844,
      "h": 24.39999961853027
    },
    {
      "x": 740.5999755859375,
      "y": 740.4000244140625,
      "w": 200.3999938964844,
      "h": 24.39999961853027
    }
  ],
  "sliderCapAngle": 1.570796370506287,
  "sliderCapLength": 0.0,
  "faderCapLength": 0.0,
  "faderCapSquash": 1.0,
  "inMeter": {
    "x": 230.3999938964844,
    "y": 200.6000061035156,
    "w": 20.39999961853027,
    "h": 300.6000061035156
  },
  "inFader": {
    "x": 260.6000061035156,
    "y": 200.3999938964844,
    "w": 50.40000152587891,
    "h": 300.3999938964844
  },
  "outMeter": {
    "x": 1560.400024414062,
    "y": 200.6000061035156,
    "w": 20.39999961853027,
    "h": 300.6000061035156
  },
  "outFader": {
    "x": 1500.599975585938,
    "y": 200.3999938964844,
    "w": 50.40000152587891,
    "h": 300.3999938964844
  },
  "tuner": {
    "x": 600.4000244140625,
    "y": 40.59999847412109,
    "w": 460.3999938964844,
    "h": 120.5999984741211
  },
  "lamps": [
    {
      "x": 200.3999938964844,
      "y": 100.5999984741211,
      "w": 20.39999961853027,
      "h": 20.60000038146973
    },
    {
      "x": 240.6000061035156,
      "y": 100.4000015258789,
      "w": 20.39999961853027,
      "h": 20.39999961853027
    },
    {
      "x": 280.3999938964844,
      "y": 100.5999984741211,
      "w": 20.60000038146973,
      "h": 20.39999961853027
    },
    {
      "x": 320.6000061035156,
      "y": 100.4000015258789,
      "w": 20.39999961853027,
      "h": 20.60000038146973
    }
  ],
  "emblemFace": [
    {
      "x": 1400.199951171875,
      "y": 860.0
    },
    {
      "x": 1460.0,
      "y": 850.7000122070312
    },
    {
      "x": 1470.0,
      "y": 900.0
    },
    {
      "x": 1405.0,
      "y": 905.5
    }
  ],
  "emblemMark": {
    "x": 1410.0,
    "y": 860.0,
    "w": 50.0,
    "h": 40.0
  },
  "emblemLit": {
    "sprite": "sprites/emblem-lit.webp",
    "box": {
      "x": 1405.0,
      "y": 855.0,
      "w": 60.0,
      "h": 50.0
    },
    "lamp": "#9a7affff",
    "lights": "mark",
    "stiffness": 220.0,
    "damping": 30.0,
    "riseSeconds": 0.3500000834465027,
    "fallSeconds": 0.3500000834465027,
    "how": "Lay the lit picture over the badge with an opacity equal to the light's value; the value follows a spring without overshoot toward 1 while the pointer is over the emblem and toward 0 otherwise, so the emblem's inner floor is lit through while its walls stay, with a glow past its edges."
  },
  "version": {
    "x": 1500.400024414062,
    "y": 900.5999755859375,
    "w": 80.40000152587891,
    "h": 24.60000038146973
  },
  "load": {
    "x": 40.40000152587891,
    "y": 900.5999755859375,
    "w": 120.4000015258789,
    "h": 24.39999961853027
  },
  "memory": {
    "x": 170.6000061035156,
    "y": 900.4000244140625,
    "w": 120.5999984741211,
    "h": 24.39999961853027
  },
  "preset": {
    "x": 300.3999938964844,
    "y": 900.5999755859375,
    "w": 200.3999938964844,
    "h": 24.39999961853027
  },
  "gateDoor": {
    "x": 400.3999938964844,
    "y": 500.6000061035156,
    "w": 80.40000152587891,
    "h": 30.39999961853027
  },
  "limiterDoor": {
    "x": 1200.599975585938,
    "y": 500.3999938964844,
    "w": 90.40000152587891,
    "h": 30.60000038146973
  },
  "gateDoorAngle": 0.25,
  "limiterDoorAngle": 0.0,
  "meterDots": {
    "count": 12,
    "size": 3.5
  },
  "lampDot": 6.0,
  "readingPx": 17.9609375,
  "readingsFit": false,
  "tunerStrip": true,
  "tunerDial": {
    "pivot": {
      "x": 830.0,
      "y": 150.0
    },
    "reach": 90.0,
    "sweep": 0.6000000238418579,
    "window": {
      "x": 780.0,
      "y": 120.0,
      "w": 100.0,
      "h": 24.0
    }
  },
  "lineup": {
    "channels": [
      {
        "name": "CLEAN",
        "pack": "vadadu-bass-clean-0fba",
        "held": {
        },
        "pair": null,
        "hot": false,
        "reverb": "Plate",
        "reverbMix": 0.0,
        "delayMix": 0.0,
        "drive": {
          "param": "preamp_gain",
          "value": 2.0,
          "min": 0.0,
          "max": 10.0
        },
        "tones": [
          {
            "param": "preamp_meas1",
            "value": 0.5,
            "min": 0.0,
            "max": 1.0,
            "name": "Bass"
          },
          {
            "param": "preamp_meas2",
            "value": 0.5,
            "min": 0.0,
            "max": 1.0,
            "name": "Middle"
          },
          {
            "param": "preamp_meas3",
            "value": 0.5,
            "min": 0.0,
            "max": 1.0,
            "name": "Treble"
          }
        ],
        "face": {
          "tones": [
            {
              "box": {
                "x": 610.0,
                "y": 410.0,
                "w": 80.0,
                "h": 80.0
              },
              "label": {
                "x": 579.0,
                "y": 471.0,
                "w": 142.0,
                "h": 28.0
              },
              "icon": "sprites/tone-0-0.webp",
              "text": "BASS",
              "tone": 0,
              "param": "preamp_meas1"
            },
            {
              "box": {
                "x": 760.0,
                "y": 410.0,
                "w": 80.0,
                "h": 80.0
              },
              "label": {
                "x": 729.0,
                "y": 471.0,
                "w": 142.0,
                "h": 28.0
              },
              "icon": "sprites/tone-0-1.webp",
              "text": "MIDDLE",
              "tone": 1,
              "param": "preamp_meas2"
            },
            {
              "box": {
                "x": 910.0,
                "y": 410.0,
                "w": 80.0,
                "h": 80.0
              },
              "label": {
                "x": 879.0,
                "y": 471.0,
                "w": 142.0,
                "h": 28.0
              },
              "icon": "sprites/tone-0-2.webp",
              "text": "TREBLE",
              "tone": 2,
              "param": "preamp_meas3"
            }
          ],
          "toneScale": 1.0,
          "keys": [
            {
              "box": {
                "x": 693.0,
                "y": 613.0,
                "w": 34.0,
                "h": 34.0
              },
              "label": {
                "x": 650.0,
                "y": 640.0,
                "w": 120.0,
                "h": 20.0
              },
              "text": "BRIGHT",
              "control": "Bright",
              "param": "preamp_sel1",
              "lit": 1,
              "off": 0
            },
            {
              "box": {
                "x": 773.0,
                "y": 613.0,
                "w": 34.0,
                "h": 34.0
              },
              "label": {
                "x": 730.0,
                "y": 640.0,
                "w": 120.0,
                "h": 20.0
              },
              "text": "FUZZ",
              "dark": true,
              "says": "FUZZ  not on this amp"
            }
          ],
          "keyScale": 1.0,
          "frame": null
        },
        "switches": [
          {
            "name": "Bright",
            "values": [
              "Off",
              "On"
            ],
            "opening": 1,
            "held": false
          }
        ]
      },
      {
        "name": "DIRT",
        "pack": "vadadu-bass-dirt-e9d4",
        "held": {
        },
        "pair": null,
        "hot": false,
        "reverb": "Plate",
        "reverbMix": 0.0,
        "delayMix": 0.0,
        "drive": {
          "param": "preamp_gain",
          "value": 5.0,
          "min": 0.0,
          "max": 10.0
        },
        "tones": [],
        "face": {
          "tones": [],
          "toneScale": 1.0,
          "keys": [
            {
              "box": {
                "x": 693.0,
                "y": 613.0,
                "w": 34.0,
                "h": 34.0
              },
              "label": {
                "x": 650.0,
                "y": 640.0,
                "w": 120.0,
                "h": 20.0
              },
              "text": "BRIGHT",
              "dark": true,
              "says": "BRIGHT  not on this amp"
            },
            {
              "box": {
                "x": 773.0,
                "y": 613.0,
                "w": 34.0,
                "h": 34.0
              },
              "label": {
                "x": 730.0,
                "y": 640.0,
                "w": 120.0,
                "h": 20.0
              },
              "text": "FUZZ",
              "dark": true,
              "says": "FUZZ  not on this amp"
            }
          ],
          "keyScale": 1.0,
          "frame": null
        },
        "switches": []
      },
      {
        "name": "DRIVE",
        "pack": "vadadu-bass-drive-2655",
        "held": {
          "preamp_sel2": "High"
        },
        "pair": null,
        "hot": false,
        "reverb": "Plate",
        "reverbMix": 0.0,
        "delayMix": 0.0,
        "drive": {
          "param": "preamp_gain",
          "value": 8.0,
          "min": 0.0,
          "max": 10.0
        },
        "tones": [
          {
            "param": "preamp_meas1",
            "value": 0.5,
            "min": 0.0,
            "max": 1.0,
            "name": "Tone"
          }
        ],
        "face": {
          "tones": [
            {
              "box": {
                "x": 760.0,
                "y": 410.0,
                "w": 80.0,
                "h": 80.0
              },
              "label": {
                "x": 729.0,
                "y": 471.0,
                "w": 142.0,
                "h": 28.0
              },
              "icon": "sprites/tone-2-0.webp",
              "text": "TONE",
              "tone": 0,
              "param": "preamp_meas1"
            }
          ],
          "toneScale": 1.0,
          "keys": [
            {
              "box": {
                "x": 693.0,
                "y": 613.0,
                "w": 34.0,
                "h": 34.0
              },
              "label": {
                "x": 650.0,
                "y": 640.0,
                "w": 120.0,
                "h": 20.0
              },
              "text": "BRIGHT",
              "control": "Bright",
              "param": "preamp_sel1",
              "lit": 1,
              "off": 0
            },
            {
              "box": {
                "x": 773.0,
                "y": 613.0,
                "w": 34.0,
                "h": 34.0
              },
              "label": {
                "x": 730.0,
                "y": 640.0,
                "w": 120.0,
                "h": 20.0
              },
              "text": "FUZZ",
              "dark": true,
              "says": "FUZZ  not on this amp"
            }
          ],
          "keyScale": 1.0,
          "frame": null
        },
        "switches": [
          {
            "name": "Bright",
            "values": [
              "Off",
              "On"
            ],
            "opening": 0,
            "held": false
          },
          {
            "name": "Voice",
            "values": [
              "Low",
              "Mid",
              "High"
            ],
            "opening": 2,
            "held": true
          }
        ]
      }
    ],
    "cabinet": "bass-04",
    "cabinets": [
      {
        "file": "bass-01",
        "name": "Box 1",
        "folder": ""
      },
      {
        "file": "bass-02",
        "name": "Box 2",
        "folder": ""
      },
      {
        "file": "bass-03",
        "name": "Box 3",
        "folder": ""
      },
      {
        "file": "bass-04",
        "name": "Box 4",
        "folder": ""
      },
      {
        "file": "bass-05",
        "name": "Box 5",
        "folder": ""
      },
      {
        "file": "bass-06",
        "name": "Box 6",
        "folder": ""
      },
      {
        "file": "bass-07",
        "name": "Box 7",
        "folder": ""
      },
      {
        "file": "bass-08",
        "name": "Box 8",
        "folder": ""
      },
      {
        "file": "bass-09",
        "name": "Box 9",
        "folder": ""
      },
      {
        "file": "bass-10",
        "name": "Box 10",
        "folder": ""
      },
      {
        "file": "bass-11",
        "name": "Box 11",
        "folder": ""
      },
      {
        "file": "bass-12",
        "name": "Box 12",
        "folder": ""
      }
    ],
    "cabSteps": 12,
    "delay": {
      "division": "1/4",
      "bpm": 120.0
    }
  },
  "boostLevel": {
    "param": "out_boost",
    "levels": [
      -3,
      0,
      3,
      6,
      9
    ],
    "default": 3.0
  },
  "look": {
    "drivePointer": {
      "inner": 0.0,
      "outer": 0.0,
      "width": 0.0
    },
    "tonePointer": {
      "inner": 0.0,
      "outer": 0.0,
      "width": 0.0
    },
    "pointerColour": "#d9c8ffff",
    "pointerGlow": "#9778ffff",
    "handLight": "#ffa500ff",
    "ink": {
      "words": "#c9b8f5ff",
      "values": "#ece9f6ff",
      "state": "#ff8a3dff",
      "edge": "#00000000",
      "shade": "#00000000",
      "weight": 0.0,
      "leastAlpha": 0.0,
      "edgeDrop": 1
    },
    "labelLilac": "#c9b8f5ff",
    "labelPx": {
      "px11": 17.9609375,
      "px13": 21.2265625,
      "px15": 24.4921875,
      "px16": 26.12500190734863
    },
    "keyTracking": 0.03999999910593033,
    "tuner": {
      "off": "#9778ffff",
      "on": "#ff8a3dff",
      "note": "#ece9f6ff",
      "inTune": "#5fc97aff",
      "idle": "#b9a6ff59",
      "quiet": "#b9a6ffcc",
      "numbers": "#b9a6ff99",
      "tick": "#9778ffff",
      "centreTick": "#ff8a3dff",
      "majorTickAlpha": 0.8999999761581421,
      "minorTickAlpha": 0.4000000059604645,
      "needleWarmsToOrangeByCents": 25
    }
  },
  "world": {
  },
  "posters": [],
  "posterPatches": [
    {
      "x": 0.0,
      "y": 0.0,
      "w": 1672.0,
      "h": 941.0,
      "name": "history"
    },
    {
      "x": 600.0,
      "y": 41.0,
      "w": 460.0,
      "h": 121.0,
      "name": "tuner"
    },
    {
      "x": 400.0,
      "y": 501.0,
      "w": 80.0,
      "h": 30.0,
      "name": "gate"
    },
    {
      "x": 1201.0,
      "y": 500.0,
      "w": 90.0,
      "h": 31.0,
      "name": "limiter"
    },
    {
      "x": 1500.0,
      "y": 901.0,
      "w": 80.0,
      "h": 25.0,
      "name": "version"
    },
    {
      "x": 300.0,
      "y": 901.0,
      "w": 200.0,
      "h": 24.0,
      "name": "preset"
    },
    {
      "x": 40.0,
      "y": 901.0,
      "w": 120.0,
      "h": 24.0,
      "name": "load"
    }
  ],
  "spriteBounds": {
    "knob-drive": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "knob-tone": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "slider-cap": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "fader-cap": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "lamp-0": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "lamp-1": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "lamp-3": {
      "x": 2.0,
      "y": 2.0,
      "w": 28.0,
      "h": 28.0
    },
    "emblem-lit": {
      "x": 25.0,
      "y": 10.0,
      "w": 70.0,
      "h": 80.0
    },
    "tone-0-0": {
      "x": 88.0,
      "y": 10.0,
      "w": 108.0,
      "h": 36.0
    },
    "tone-0-1": {
      "x": 88.0,
      "y": 10.0,
      "w": 108.0,
      "h": 36.0
    },
    "tone-0-2": {
      "x": 88.0,
      "y": 10.0,
      "w": 108.0,
      "h": 36.0
    },
    "tone-2-0": {
      "x": 88.0,
      "y": 10.0,
      "w": 108.0,
      "h": 36.0
    }
  }
}
)json";
} // namespace qdtest
